// Showing finished archives in the file manager: all of them selected in
// their folder where the platform offers that (the shell's
// SHOpenFolderAndSelectItems, on Windows, one window per folder; the
// FileManager1 D-Bus interface of Linux desktops), otherwise each folder
// that holds them opened with the desktop's default action.
//
// On Linux the program's desktop entry offers it for folders (MimeType
// inode/directory), so that a file manager can pack a folder with it; where
// no file manager says otherwise, the desktop may then take the program for
// its way to open folders, and "opening" the archive's folder would start a
// new job on it. So the folder is opened only once `xdg-mime query default
// inode/directory` has named another program (or none, or xdg-mime is not
// there); when it names this one, nothing is opened.
//
// Failure: not reported; nothing essential is lost when no file manager
// comes up. UI thread; returns at once (the D-Bus request is answered later,
// and its failure then opens the folder instead).
#pragma once

#include <QString>
#include <QStringList>

// `archives`: the archives' absolute paths.
void reveal_in_file_manager(const QStringList& archives);

// The fallback: the folder that holds `archive`, opened by the desktop
// unless the desktop would open it with this program (Linux: the answer of
// xdg-mime, awaited in a QProcess that is a child of the application object
// and is deleted once the folder has been opened or left alone).
void open_archive_folder(const QString& archive);
