/*
 * Rewrites folder arguments as absolute paths by text alone, without checking that they exist.
 */
#include "app/instance/folder_arguments.h"

#include <QDir>
#include <QFileInfo>

QString absolute_folder(const QString& argument) {
  if (argument.trimmed().isEmpty()) return argument;
  // With working folder /a/b on Linux, "../c/." becomes "/a/c".
  return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
}

QStringList absolute_folders(const QStringList& arguments) {
  QStringList folders;
  for (const QString& argument : arguments) folders << absolute_folder(argument);
  return folders;
}
