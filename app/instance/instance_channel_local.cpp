// The channel on Linux: QLocalServer and QLocalSocket on a socket file, with
// the peer's user read from the socket itself (SO_PEERCRED).
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "app/instance/instance_channel.h"
#include "app/instance/instance_message.h"

namespace {

// Whether the process at the other end of the connected socket `descriptor`
// runs as this user: the user the system recorded when that process
// connected (a sender) or listened (the server), which it cannot forge.
bool peer_is_this_user(qintptr descriptor) {
  ucred peer{};
  socklen_t nbytes = sizeof peer;
  return getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &nbytes) == 0 &&
         nbytes == sizeof peer && peer.uid == geteuid();
}

}  // namespace

struct InstanceServer::Impl {
  std::function<bool(const QStringList&)> on_folders;
  QLocalServer server;

  void accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      socket->setParent(&server);
      // Another user's program, where the folder's rights let it in: closed
      // unread and unanswered.
      if (!peer_is_this_user(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::readyRead, socket,
                       [this, socket, buffer] { read(socket, *buffer); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // One deadline for the whole request, however its bytes trickle in;
      // a request answered by then has ended already.
      QTimer::singleShot(sender_limit_ms, socket, [socket] { socket->abort(); });
    }
  }

  void read(QLocalSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    QStringList folders;
    const RequestParse parse = parse_instance_request(buffer, folders);
    if (parse == RequestParse::incomplete) return;
    // Taken before the answer, so that "received" means they are in hand;
    // on_folders opens no dialog, so the answer is not held up.
    const bool taken = parse == RequestParse::complete && on_folders(folders);
    socket->write(QByteArray(1, taken ? instance_answer_received : instance_answer_refused));
    socket->flush();
    // The sender closes its end once it has read the answer.
    socket->disconnectFromServer();
  }
};

InstanceServer::InstanceServer(std::function<bool(const QStringList&)> on_folders)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_folders = std::move(on_folders);
  QObject::connect(&impl_->server, &QLocalServer::newConnection, &impl_->server,
                   [impl = impl_.get()] { impl->accept(); });
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name, QString& error) {
  // Only this user may connect (the file's mode, where the system allows).
  impl_->server.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);
  if (impl_->server.listen(name)) return true;
  error = impl_->server.errorString();
  return false;
}

SendOutcome send_to_instance(const QString& name, const QStringList& folders, int timeout_ms) {
  const QDeadlineTimer deadline(timeout_ms);
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
    return SendOutcome::no_owner;
  if (!peer_is_this_user(socket.socketDescriptor())) return SendOutcome::stranger;
  socket.write(encode_instance_request(folders));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
      return SendOutcome::no_owner;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return SendOutcome::no_owner;
  }
  char answer = instance_answer_refused;
  socket.getChar(&answer);
  socket.disconnectFromServer();
  return answer == instance_answer_received ? SendOutcome::received : SendOutcome::refused;
}
