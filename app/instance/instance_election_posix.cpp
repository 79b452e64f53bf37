#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Whether `path` is a folder of this user's alone: itself a folder (lstat:
// a link in its place is seen, not followed), owned by this user, with no
// access for the group or others, so that nobody else can list, make or
// replace what is in it.
bool private_folder(const QString& path) {
  struct stat info {};
  return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The folder where this user's starts meet: $XDG_RUNTIME_DIR when it is
// private; else tolvane-pack-<uid> in the temporary folder, made now if
// absent and checked like any found there (another user may have made it
// first, or put a link in its place). Empty when neither can be trusted.
QString meeting_folder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && private_folder(runtime)) return runtime;
  const QString own =
      QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-pack-%1").arg(geteuid()));
  mkdir(QFile::encodeName(own).constData(), 0700);  // one already there is checked below
  if (private_folder(own)) return own;
  qWarning("Tolvane Pack: %s is not a folder of this user's alone: running on its own",
           qUtf8Printable(own));
  return {};
}

QString meeting_base() {
  const QString folder = meeting_folder();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(
      QStringLiteral("tolvane-pack-%1%2").arg(geteuid()).arg(display_suffix()));
}

}  // namespace

QString instance_lock_name() {
  const QString base = meeting_base();
  return base.isEmpty() ? base : base + QStringLiteral(".lock");
}

QString instance_channel_name() {
  const QString base = meeting_base();
  return base.isEmpty() ? base : base + QStringLiteral(".sock");
}

LockTake take_election_lock(const QString& name, std::intptr_t& lock) {
  const int fd =
      open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockTake::unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return LockTake::held_elsewhere;
  }
  lock = fd;
  return LockTake::taken;
}

void let_election_lock_go(std::intptr_t lock) { close(static_cast<int>(lock)); }
