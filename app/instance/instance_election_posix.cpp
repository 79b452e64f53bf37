#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include "app/instance/instance_election.h"

namespace {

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

}  // namespace

QString instance_lock_name() { return runtime_base() + QStringLiteral(".lock"); }

QString instance_channel_name() { return runtime_base() + QStringLiteral(".sock"); }

LockTake take_election_lock(const QString& name, std::intptr_t& lock) {
  const int fd = open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return LockTake::unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return LockTake::held_elsewhere;
  }
  lock = fd;
  return LockTake::taken;
}

void let_election_lock_go(std::intptr_t lock) { close(static_cast<int>(lock)); }
