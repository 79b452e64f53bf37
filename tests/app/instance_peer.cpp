// A peer on the program's Linux channel that is not the program: what
// another user of the machine, or a sender that trickles, may do there.
// tst_single_instance runs it, as another user where the case calls for one.
// It says on stdout (one line each, flushed) what happened:
//
//   instance_peer listen SOCKET [LOCK]
//     takes LOCK (flock, made if absent, writable by all) when given, then
//     listens on SOCKET, as a program of its own user would that holds the
//     election; says "listening", then "request" for each connection that
//     sends anything, and answers each one "received".
//   instance_peer send SOCKET FOLDER
//     hands FOLDER over as a later start does; says "received" or "refused"
//     (the answer), or "dropped" when the other end closes without one.
//   instance_peer trickle SOCKET
//     sends a request for one folder one byte at a time, a byte every
//     trickle_pause_ms; says "connected", then "dropped after N bytes" once
//     the other end closes, or "sent" if it never does.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>

#include "app/instance/instance_message.h"

namespace {

constexpr int trickle_pause_ms = 400;
constexpr int answer_wait_ms = 10000;

void say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int listen_on(const QString& socket_path, const QString& lock_path) {
  if (!lock_path.isEmpty()) {
    const int lock = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CREAT, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 2;
    ::fchmod(lock, 0666);  // opened by anyone, as a shared temporary folder allows
  }
  QLocalServer server;
  server.setSocketOptions(QLocalServer::WorldAccessOption);
  if (!server.listen(socket_path)) return 2;
  QObject::connect(&server, &QLocalServer::newConnection, [&server] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (socket->readAll().isEmpty()) return;
        say("request");
        socket->write(QByteArray(1, instance_answer_received));
        socket->flush();
      });
    }
  });
  say("listening");
  return QCoreApplication::exec();
}

int send_to(const QString& socket_path, const QString& folder) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(answer_wait_ms)) return 2;
  socket.write(encode_instance_request({folder}));
  socket.waitForBytesWritten(answer_wait_ms);
  while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState)
    socket.waitForReadyRead(answer_wait_ms);
  char answer = 0;
  if (!socket.getChar(&answer))
    say("dropped");
  else
    say(answer == instance_answer_received ? "received" : "refused");
  return 0;
}

int trickle_to(const QString& socket_path) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(answer_wait_ms)) return 2;
  say("connected");
  // Long enough to take several times the server's deadline to send.
  const QByteArray request =
      encode_instance_request({QStringLiteral("/trickled/") + QString(48, u'x')});
  for (qsizetype sent = 0; sent < request.size(); ++sent) {
    socket.write(request.mid(sent, 1));
    socket.waitForBytesWritten(trickle_pause_ms);
    // Waiting for input also notices the other end closing.
    socket.waitForReadyRead(trickle_pause_ms);
    if (socket.state() != QLocalSocket::ConnectedState) {
      say("dropped after " + QByteArray::number(sent + 1) + " bytes");
      return 0;
    }
  }
  say("sent");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = application.arguments().mid(1);
  if (args.size() >= 2 && args[0] == QStringLiteral("listen"))
    return listen_on(args[1], args.value(2));
  if (args.size() == 3 && args[0] == QStringLiteral("send")) return send_to(args[1], args[2]);
  if (args.size() == 2 && args[0] == QStringLiteral("trickle")) return trickle_to(args[1]);
  std::fputs("usage: instance_peer listen SOCKET [LOCK] | send SOCKET FOLDER | trickle SOCKET\n",
             stderr);
  return 64;
}
