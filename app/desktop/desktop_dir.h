// The default destination folder.
//
// Thread rules: any thread (QDir, QFileInfo and, on Windows, the shell's
// known-folder call). Failure: none; the home folder is the fallback.
#pragma once

#include <QString>

// "Desktop" in the home folder the platform reports, if it is an existing
// folder; else, on Windows, the shell's Desktop (a Desktop redirected to
// another place, such as a synchronised cloud folder, is not in the home
// folder, and the archive must land where the user sees it); else the home
// folder itself. With the platform's separators (C:\Users\user\Desktop on
// Windows). Computed afresh at every call.
QString desktop_dir();

// The same rule on given folders: `home` and the shell's Desktop
// (`shell_desktop`, empty where the platform has none). Pure but for
// checking which folders exist.
QString desktop_dir_from(const QString& home, const QString& shell_desktop);
