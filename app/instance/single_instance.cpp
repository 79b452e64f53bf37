#include "app/instance/single_instance.h"

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include <utility>

#include "app/instance/instance_channel.h"

namespace {

// Between two tries of a start that lost the election.
constexpr int retry_pause_ms = 20;

#ifdef _WIN32
QString user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return QStringLiteral("user");
  QString sid = QStringLiteral("user");
  DWORD nbytes = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &nbytes);
  QByteArray buffer(static_cast<qsizetype>(nbytes), '\0');
  wchar_t* text = nullptr;
  if (nbytes && GetTokenInformation(token, TokenUser, buffer.data(), nbytes, &nbytes) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = QString::fromWCharArray(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}
#else
// The display names the session; only characters that are safe in a file
// name are kept.
QString display_suffix() {
  QByteArray display = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qgetenv("DISPLAY");
  if (display.isEmpty()) return {};
  QString suffix = QStringLiteral("-");
  for (const char c : display)
    suffix += QChar::isLetterOrNumber(static_cast<uchar>(c)) || c == '.' ? QChar::fromLatin1(c)
                                                                         : QChar(u'_');
  return suffix;
}

QString runtime_base() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QDir::tempPath();
  return QDir(dir).filePath(
      QStringLiteral("tolvane-pack-%1%2").arg(getuid()).arg(display_suffix()));
}
#endif

constexpr std::intptr_t held_elsewhere = -1;
constexpr std::intptr_t unavailable = -2;

// Takes the election's lock without waiting: the handle that holds it,
// held_elsewhere when another process holds it, or unavailable when it
// cannot be made at all.
std::intptr_t take_lock(const QString& name) {
#ifdef _WIN32
  HANDLE mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
  if (!mutex) return unavailable;
  // Abandoned: its owner ended without letting it go, and it is ours now.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    return reinterpret_cast<std::intptr_t>(mutex);
  CloseHandle(mutex);
  return held_elsewhere;
#else
  const int fd = open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  close(fd);
  return held_elsewhere;
#endif
}

void let_lock_go(std::intptr_t lock) {
#ifdef _WIN32
  const HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
#else
  close(static_cast<int>(lock));
#endif
}

}  // namespace

QString instance_lock_name() {
#ifdef _WIN32
  return QStringLiteral("Local\\TolvanePack-%1").arg(user_sid());
#else
  return runtime_base() + QStringLiteral(".lock");
#endif
}

QString instance_channel_name() {
#ifdef _WIN32
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return QStringLiteral("\\\\.\\pipe\\TolvanePack-%1-%2").arg(user_sid()).arg(session);
#else
  return runtime_base() + QStringLiteral(".sock");
#endif
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Role SingleInstance::join(const QStringList& folders) {
  const QString lock_name = instance_lock_name();
  const QString channel_name = instance_channel_name();
  const QDeadlineTimer deadline(join_limit_ms);
  for (;;) {
    const std::intptr_t lock = take_lock(lock_name);
    // No lock can be had here (a runtime folder we may not write): there is
    // no telling who runs, so this start runs as it would on its own.
    if (lock == unavailable) return Role::alone;
    if (lock != held_elsewhere) {
      lock_ = lock;
      server_ =
          std::make_unique<InstanceServer>([this](const QStringList& more) { emit arrived(more); });
      QString error;
      // Without a channel the window still works; later starts then wait
      // for an answer in vain and run alone.
      if (!server_->listen(channel_name, error))
        qWarning("Tolvane Pack: %s: %s", qUtf8Printable(channel_name), qUtf8Printable(error));
      // Closed once the event loop is done: a start made while this one ends
      // does not wait for answers it will not get, and may own the next run.
      connect(qApp, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
      return Role::owner;
    }
    switch (send_to_instance(channel_name, folders,
                             static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      case SendOutcome::received:
        return Role::handed_over;
      case SendOutcome::refused:
        return Role::alone;
      case SendOutcome::no_owner:
        break;
    }
    if (deadline.hasExpired()) return Role::alone;
    QThread::msleep(retry_pause_ms);
  }
}

void SingleInstance::release() {
  server_.reset();  // first, so that nobody is answered once another may own
  if (lock_ != -1) let_lock_go(std::exchange(lock_, -1));
}

QStringList absolute_folders(const QStringList& arguments) {
  QStringList folders;
  for (const QString& argument : arguments)
    folders << (argument.trimmed().isEmpty()
                    ? argument
                    : QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
  return folders;
}

void bring_to_front(QWidget* window) {
  if (window->isMinimized())
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}
