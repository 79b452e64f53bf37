// Whether the program runs from its packaged, installable form, and where that
// form keeps its resource files.
//
// The rule: the packaged form's resource folder is
//   QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tolvane-pack")
// that is, <prefix>/share/tolvane-pack beside the <prefix>/bin that holds the
// executable, which is the layout `cmake --install` and the packages (.deb,
// .tar.gz, NSIS, .zip) make on every platform. The program runs from its
// packaged form exactly when that folder holds a regular file "ornelle.ico".
// The rule is relocatable: it holds for any prefix and for a DESTDIR stage.
// A build tree has no such folder, so a program started from there sets no
// icon.
//
// Failure: none is reported; anything that stops the lookup (no application
// path, no folder, no file, a folder named like the file) gives nothing.
// Thread rules: UI thread, after QApplication exists (it reads
// QCoreApplication::applicationDirPath()).
#pragma once

#include <QString>
#include <optional>

// The path of "ornelle.ico" in the packaged form's resource folder, when the
// program runs from that form and the file is there; otherwise nothing.
std::optional<QString> packaged_icon_path();
