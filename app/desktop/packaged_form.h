// Whether the program runs from its packaged, installable form, and where that
// form keeps its resource files.
//
// The rule: the packaged form's resource folder is, from the folder of the
// executable (QCoreApplication::applicationDirPath()),
//   Windows: that folder itself. The installer and the portable ZIP put
//            tolvane-pack.exe at the top of the program's folder, with Qt's
//            DLLs, its plugin folders and ornelle.ico beside it.
//   others:  "../share/tolvane-pack", that is <prefix>/share/tolvane-pack
//            beside the <prefix>/bin that holds the executable, as
//            `cmake --install` and the .deb and .tar.gz lay it out.
// The program runs from its packaged form exactly when that folder holds a
// regular file "ornelle.ico". The rule is relocatable: it holds for any
// prefix or folder and for a DESTDIR stage. A build tree has no such file
// there, so a program started from it sets no icon.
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
