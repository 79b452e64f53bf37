// The one rule for a folder given to the program from outside: an argument
// of its command line (Explorer's verb, a drop on the program, a file
// manager) or a folder another start handed over. Pure functions of the
// text and this process's working folder; any thread.
#pragma once

#include <QString>
#include <QStringList>

// `argument` made absolute against this process's working folder (which the
// field would not show, and which the running program does not share),
// cleaned, and written with the platform's separators as the folder chooser
// gives it, so that the archive is named after the folder itself ("." names
// nothing). A blank argument stays blank, for the launch to refuse, rather
// than becoming the working folder. Applied twice, it gives the same text.
QString absolute_folder(const QString& argument);

// absolute_folder of each argument, in order.
QStringList absolute_folders(const QStringList& arguments);
