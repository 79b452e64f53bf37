#include "app/reveal_archive.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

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

#if defined(TOLVANE_HAVE_DBUS) && !defined(_WIN32)
namespace {

// Asks the desktop's file manager to show the archive selected; false when
// there is no session bus to ask. The answer comes later: an error (no file
// manager offers the interface) opens the folder instead.
bool show_item_over_dbus(const QString& archive) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(archive).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                   [archive](QDBusPendingCallWatcher* done) {
                     if (done->isError()) open_archive_folder(archive);
                     done->deleteLater();
                   });
  return true;
}

}  // namespace
#endif

void reveal_in_file_manager(const QString& archive) {
#ifdef _WIN32
  // "/select," and the path as two arguments: Explorer joins them.
  if (QProcess::startDetached(QStringLiteral("explorer.exe"),
                              {QStringLiteral("/select,"), QDir::toNativeSeparators(archive)}))
    return;
#elif defined(TOLVANE_HAVE_DBUS)
  if (show_item_over_dbus(archive)) return;
#endif
  open_archive_folder(archive);
}
