/*
 * Tests Desktop with isDir(): a link to a folder counts, a plain file yields home.
 */
#include "app/desktop_dir.h"

#include <QDir>
#include <QFileInfo>

QString desktop_dir() {
  const QString home = QDir::homePath();
  const QString desktop = QDir(home).filePath(QStringLiteral("Desktop"));
  return QDir::toNativeSeparators(QFileInfo(desktop).isDir() ? desktop : home);
}
