// The channel between the running program and another start of it: a local
// socket on Linux (QLocalServer, a file in the user's own folder:
// instance_election.h), a named pipe on Windows (the Win32 calls themselves,
// so that the Windows Qt needs no network module). Both ends speak
// instance_message.h: one request, one answer, per connection.
//
// Each end makes sure the other is the same user before it reads or sends
// anything: on Linux both check the peer's user as the system recorded it
// (SO_PEERCRED) and drop a stranger; on Windows the pipe lets only its
// user open it (a security descriptor that names that user alone, remote
// clients refused), and a later start checks that the pipe's server runs as
// the same user in the same session. A folder is thus handed to the user's
// own program or to nobody: a start that meets a stranger keeps its folders.
//
// Ownership: the running program owns one InstanceServer for as long as it
// holds the election (single_instance.h); another start only calls
// send_to_instance. Thread rules: InstanceServer is made, used and destroyed
// on the UI thread and calls on_folders there; on Windows it reads the pipe on
// a thread of its own, which the destructor stops and joins. send_to_instance
// blocks the calling thread for at most `timeout_ms`.
// Failure: listen returns false with the platform's text in `error`; a
// request that cannot be read or understood is answered "refused" or dropped,
// and one that is not whole within sender_limit_ms of its connection is
// dropped, so that a sender that trickles its bytes holds nobody up; the
// server goes on with the next one. A request whose folders were not taken
// in that time is dropped unanswered, and they are not taken after.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// How long one sender may take over its whole request, from its connection
// to its last byte and the answer: one deadline, not a limit per read.
inline constexpr int sender_limit_ms = 5000;

class InstanceServer {
 public:
  // Called on the UI thread with each request's folders (possibly none),
  // before the sender is answered: "received" when it returns true (the
  // folders are taken), "refused" when it returns false.
  explicit InstanceServer(std::function<bool(const QStringList& folders)> on_folders);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Listens on `name` (instance_channel_name()). Only the election's winner
  // may call it: on Linux it first removes whatever a program that ended
  // without closing its socket left at that path.
  bool listen(const QString& name, QString& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class SendOutcome {
  received,  // the running program has the folders
  refused,   // a running program answered, but does not take our request
  no_owner,  // nobody listens, or nobody answered within the time
  stranger,  // the other end is not this user's, or cannot be told: nothing sent
};

// Hands `folders` to the program that listens on `name`, once it is known to
// be this user's. On Windows it first lets that program take the foreground
// (AllowSetForegroundWindow), which a program in the background may not do
// on its own.
SendOutcome send_to_instance(const QString& name, const QStringList& folders, int timeout_ms);
