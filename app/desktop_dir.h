// The default destination folder.
//
// Thread rules: any thread (QDir and QFileInfo only). Failure: none; the
// home folder is the fallback.
#pragma once

#include <QString>

// "Desktop" in the home folder the platform reports, if it is an existing
// folder, else the home folder itself; with the platform's separators
// (C:\Users\user\Desktop on Windows). Computed afresh at every call.
QString desktop_dir();
