#include "app/desktop/desktop_dir.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

namespace {

// The folder the Windows shell shows as the Desktop (FOLDERID_Desktop);
// empty on other platforms or when the shell cannot say.
QString shell_desktop_folder() {
#ifdef _WIN32
  PWSTR path = nullptr;
  QString folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &path)))
    folder = QString::fromWCharArray(path);
  CoTaskMemFree(path);  // also on failure, as the call asks
  return folder;
#else
  return {};
#endif
}

}  // namespace

QString desktop_dir_from(const QString& home, const QString& shell_desktop) {
  const QString desktop = QDir(home).filePath(QStringLiteral("Desktop"));
  if (QFileInfo(desktop).isDir()) return QDir::toNativeSeparators(desktop);
  if (!shell_desktop.isEmpty() && QFileInfo(shell_desktop).isDir())
    return QDir::toNativeSeparators(shell_desktop);
  return QDir::toNativeSeparators(home);
}

QString desktop_dir() { return desktop_dir_from(QDir::homePath(), shell_desktop_folder()); }
