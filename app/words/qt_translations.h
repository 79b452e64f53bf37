// Qt's own texts in Portuguese: the folder chooser's labels, columns and
// buttons and the standard buttons of message boxes, which Qt writes in
// English unless a translation is installed. The catalogues are compiled into
// the program (the Windows build has no system copy to fall back on).
//
// Ownership: the translators are children of the application object.
// Failure: a catalogue that is not compiled in or does not load is passed
// over; Qt then shows its English text. UI thread, once, before the window.
#pragma once

class QCoreApplication;

// Installs the compiled-in catalogues on `application`: European Portuguese
// where it has a text, Brazilian Portuguese for the rest, and our own words
// where neither reads as the program does (the details button of message
// boxes: "Mostrar detalhes", "Ocultar detalhes"). Returns how many
// catalogues were installed.
int install_qt_translations(QCoreApplication& application);
