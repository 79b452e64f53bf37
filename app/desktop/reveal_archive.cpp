#include "app/desktop/reveal_archive.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shlobj.h>
#endif

#if defined(TOLVANE_HAVE_DBUS) && !defined(_WIN32)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// Opens `folder` once xdg-mime has named the desktop entry that opens
// folders, unless that entry is this program's own (reveal_archive.h).
void open_unless_it_starts_this_program(const QUrl& folder) {
  auto* query = new QProcess(qApp);
  query->setStandardInputFile(QProcess::nullDevice());
  query->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(query, &QProcess::finished, qApp, [query, folder] {
    const QString handler = QString::fromUtf8(query->readAllStandardOutput()).section('\n', 0, 0);
    if (handler.trimmed() != QLatin1String(TOLVANE_APP_ID ".desktop"))
      QDesktopServices::openUrl(folder);
    query->deleteLater();
  });
  // Without xdg-mime nothing can be asked; Qt opens folders with xdg-open,
  // of the same package, or with the desktop's own tools.
  QObject::connect(query, &QProcess::errorOccurred, qApp,
                   [query, folder](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;  // `finished` follows
                     QDesktopServices::openUrl(folder);
                     query->deleteLater();
                   });
  query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("inode/directory")});
}

}  // namespace
#endif

void open_archive_folder(const QString& archive) {
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(archive).absolutePath());
#if defined(_WIN32) || defined(__APPLE__)
  QDesktopServices::openUrl(folder);
#else
  open_unless_it_starts_this_program(folder);
#endif
}

namespace {

// The folders that hold `archives`, each once, in the order first met, with
// the archives each holds.
QList<QPair<QString, QStringList>> by_folder(const QStringList& archives) {
  QList<QPair<QString, QStringList>> folders;
  for (const QString& archive : archives) {
    const QString folder = QFileInfo(archive).absolutePath();
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&folder](const auto& entry) { return entry.first == folder; });
    if (it == folders.end()) {
      folders.append({folder, {}});
      it = std::prev(folders.end());
    }
    it->second << archive;
  }
  return folders;
}

#ifdef _WIN32
// An item list of the shell for `path`, or null; freed with ILFree.
PIDLIST_ABSOLUTE shell_item(const QString& path) {
  PIDLIST_ABSOLUTE item = nullptr;
  const QString native = QDir::toNativeSeparators(path);
  if (FAILED(SHParseDisplayName(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr, &item, 0,
                                nullptr)))
    return nullptr;
  return item;
}

// Opens an Explorer window on `folder` with `archives` selected in it.
// Needs COM on this thread, which Qt's Windows platform has started on the
// UI thread.
bool select_in_explorer(const QString& folder, const QStringList& archives) {
  PIDLIST_ABSOLUTE folder_item = shell_item(folder);
  if (folder_item == nullptr) return false;
  std::vector<PIDLIST_ABSOLUTE> items;
  std::vector<PCUITEMID_CHILD> children;
  for (const QString& archive : archives) {
    if (PIDLIST_ABSOLUTE item = shell_item(archive)) {
      items.push_back(item);
      children.push_back(ILFindLastID(item));
    }
  }
  const bool shown = !children.empty() &&
                     SUCCEEDED(SHOpenFolderAndSelectItems(
                         folder_item, static_cast<UINT>(children.size()), children.data(), 0));
  for (PIDLIST_ABSOLUTE item : items) ILFree(item);
  ILFree(folder_item);
  return shown;
}
#endif

}  // namespace

#if defined(TOLVANE_HAVE_DBUS) && !defined(_WIN32)
namespace {

// Asks the desktop's file manager to show the archives selected; false when
// there is no session bus to ask. The answer comes later: an error (no file
// manager offers the interface) opens their folders instead.
bool show_items_over_dbus(const QStringList& archives) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  QStringList uris;
  for (const QString& archive : archives) uris << QUrl::fromLocalFile(archive).toString();
  call << uris << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                   [archives](QDBusPendingCallWatcher* done) {
                     if (done->isError())
                       for (const auto& folder : by_folder(archives))
                         open_archive_folder(folder.second.front());
                     done->deleteLater();
                   });
  return true;
}

}  // namespace
#endif

void reveal_in_file_manager(const QStringList& archives) {
#ifdef _WIN32
  for (const auto& [folder, in_it] : by_folder(archives))
    if (!select_in_explorer(folder, in_it)) open_archive_folder(in_it.front());
#else
#ifdef TOLVANE_HAVE_DBUS
  if (!archives.isEmpty() && show_items_over_dbus(archives)) return;
#endif
  for (const auto& folder : by_folder(archives)) open_archive_folder(folder.second.front());
#endif
}
