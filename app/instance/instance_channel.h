// The channel between the running program and another start of it: a local
// socket on Linux (QLocalServer, a file in the user's runtime folder), a
// named pipe on Windows (the Win32 calls themselves, so that the Windows Qt
// needs no network module). Both ends speak instance_message.h: one request,
// one answer, per connection.
//
// Ownership: the running program owns one InstanceServer for as long as it
// holds the election (single_instance.h); another start only calls
// send_to_instance. Thread rules: InstanceServer is made, used and destroyed
// on the UI thread and calls on_folders there; on Windows it reads the pipe on
// a thread of its own, which the destructor stops and joins. send_to_instance
// blocks the calling thread for at most `timeout_ms`.
// Failure: listen returns false with the platform's text in `error`; a
// request that cannot be read or understood is answered "refused" or dropped,
// and the server goes on with the next one.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class InstanceServer {
 public:
  // Called on the UI thread with each request's folders (possibly none),
  // after the sender has been answered "received".
  explicit InstanceServer(std::function<void(const QStringList& folders)> on_folders);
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
};

// Hands `folders` to the program that listens on `name`. On Windows it first
// lets that program take the foreground (AllowSetForegroundWindow), which a
// program in the background may not do on its own.
SendOutcome send_to_instance(const QString& name, const QStringList& folders, int timeout_ms);
