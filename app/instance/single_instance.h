// One running program per user and session. The first start owns the window;
// another start while it runs (Explorer's verb, a shortcut, a drop on the
// program, a file manager) hands its folders to it and ends, and the first
// comes to the front.
//
// The election: the first start is the one that takes a lock that the system
// gives to one process at a time and takes back when that process ends,
// however it ends (instance_election.h). Starts made in the same instant
// thus get exactly one owner, and a crash leaves nothing that holds the next
// start back: the lock goes with the process, and the winner removes
// whatever socket file a crashed owner left before it listens.
//
// A start that loses the election sends its folders over the channel
// (instance_channel.h, instance_message.h) and waits for the answer,
// retrying the election meanwhile (an owner that is starting up does not
// listen yet; one that is ending lets the lock go). The owner answers
// "received" only once its window has taken the folders (take_folders), so
// that a start that hears it may end. If nobody has answered within
// `join_limit_ms`, the owner refuses the request (another version of the
// program; a window that is closing), the other end is not this user's
// program, or there is no place of the user's own to meet in, the start
// runs `alone`: a window of its own that packs its folders itself. Folders
// are thus never dropped nor handed to another user, at worst packed in a
// second window.
//
// Ownership: main owns one SingleInstance for the whole run; it holds the
// lock and the channel until the application is about to quit. Thread rules:
// UI thread only, after the QApplication is made; join blocks for at most
// join_limit_ms (milliseconds when all goes well).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class InstanceServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    owner,        // this start owns the window and listens for others
    handed_over,  // the running program has the folders: end now, with 0
    alone,        // nobody took them: run a window of this start's own
  };

  static constexpr int join_limit_ms = 8000;

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // `folders`: this start's folders, absolute (folder_arguments.h).
  Role join(const QStringList& folders);

  // On the owner, on the UI thread: takes another start's folders (possibly
  // none), one request after another, and says whether they are taken. The
  // other start hears "received" after a true and keeps its folders after a
  // false. It waits meanwhile, so the folders are taken at once, without a
  // dialog (one may come once this has returned). Unset: nothing is taken.
  std::function<bool(const QStringList& folders)> take_folders;

 private:
  void own(const QString& channel_name);
  void release();

  std::unique_ptr<InstanceServer> server_;
  // The election's lock (instance_election.h); held while not -1.
  std::intptr_t lock_ = -1;
};
