// Showing a finished archive in the file manager: the archive selected in
// its folder where the platform offers that (Explorer's /select, on
// Windows; the FileManager1 D-Bus interface of Linux desktops), otherwise
// the folder opened with the desktop's default action.
//
// Failure: not reported; nothing essential is lost when no file manager
// comes up. UI thread; returns at once (the D-Bus request is answered later,
// and its failure then opens the folder instead).
#pragma once

class QString;

// `archive`: the archive's absolute path.
void reveal_in_file_manager(const QString& archive);

// The fallback: the folder that holds `archive`, opened by the desktop.
void open_archive_folder(const QString& archive);
