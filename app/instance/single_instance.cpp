#include "app/instance/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <utility>

#include "app/instance/instance_channel.h"
#include "app/instance/instance_election.h"

namespace {

// Between two tries of a start that lost the election.
constexpr int retry_pause_ms = 20;

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Role SingleInstance::join(const QStringList& folders) {
  const QString lock_name = instance_lock_name();
  // No place of this user's own to meet in: there is no telling who runs,
  // and nobody else may be handed the folders, so this start runs alone.
  if (lock_name.isEmpty()) return Role::alone;
  const QString channel_name = instance_channel_name();
  const QDeadlineTimer deadline(join_limit_ms);
  for (;;) {
    switch (take_election_lock(lock_name, lock_)) {
      case LockTake::taken:
        own(channel_name);
        return Role::owner;
      // The lock cannot be made in the meeting place (its file or mutex
      // cannot be opened): there is no telling who runs, so this start runs
      // as it would on its own.
      case LockTake::unavailable:
        return Role::alone;
      case LockTake::held_elsewhere:
        break;
    }
    switch (send_to_instance(channel_name, folders,
                             static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      case SendOutcome::received:
        return Role::handed_over;
      // Not a program of ours to hand folders to (another version; another
      // user's, who listens where ours would): this start keeps them.
      case SendOutcome::refused:
      case SendOutcome::stranger:
        return Role::alone;
      case SendOutcome::no_owner:
        break;
    }
    if (deadline.hasExpired()) return Role::alone;
    QThread::msleep(retry_pause_ms);
  }
}

void SingleInstance::own(const QString& channel_name) {
  server_ = std::make_unique<InstanceServer>(
      [this](const QStringList& more) { return take_folders && take_folders(more); });
  QString error;
  // Without a channel the window still works; later starts then wait for an
  // answer in vain and run alone.
  if (!server_->listen(channel_name, error))
    qWarning("Tolvane Pack: %s: %s", qUtf8Printable(channel_name), qUtf8Printable(error));
  // Closed once the event loop is done: a start made while this one ends
  // does not wait for answers it will not get, and may own the next run.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
}

void SingleInstance::release() {
  server_.reset();  // first, so that nobody is answered once another may own
  if (lock_ != -1) let_election_lock_go(std::exchange(lock_, -1));
}
