#include "app/reveal_archive.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>

#ifdef _WIN32
#include <QProcess>
#elif defined(TOLVANE_HAVE_DBUS)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

void open_archive_folder(const QString& archive) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(archive).absolutePath()));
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
