// The channel on Windows: a named pipe, through the Win32 calls themselves.
// The server waits for senders on a thread of its own, with overlapped I/O so
// that a stop request or a slow sender never holds it for ever; it posts each
// request's folders to the UI thread, waits there for whether they were
// taken, and answers.
//
// The pipe is made with a security descriptor of its own: owned by the
// user, who alone may open it. The default one would let every user read it
// (Everyone, anonymous logons), and its name is no secret. Its one instance
// is served one sender at a time, so each sender has one deadline for its
// whole request. A sender opens the pipe for identification only (its
// server may not act as it) and checks that the server runs as the same
// user in the same session before it writes anything: another user may have
// made a pipe of that name first.
#include <windows.h>

#include <sddl.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <thread>

#include "app/instance/instance_channel.h"
#include "app/instance/instance_message.h"
#include "app/instance/windows_user.h"

namespace {

std::wstring wide(const QString& text) { return text.toStdWString(); }

QString system_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD nchars = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString result = nchars ? QString::fromWCharArray(text, nchars).trimmed()
                          : QStringLiteral("error %1").arg(code);
  if (text) LocalFree(text);
  return result;
}

// Waits for the overlapped operation that `ok`/GetLastError() describe to end,
// for at most `timeout_ms`, or until `stop` is set (when given). Returns
// whether it ended well, with its byte count in `nbytes`; an operation that
// did not end in time is cancelled.
bool finish_io(HANDLE handle, OVERLAPPED& io, BOOL ok, DWORD timeout_ms, HANDLE stop,
               DWORD& nbytes) {
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  const HANDLE events[2] = {io.hEvent, stop};
  const DWORD waited = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, timeout_ms);
  if (waited != WAIT_OBJECT_0) {
    CancelIo(handle);
    GetOverlappedResult(handle, &io, &nbytes, TRUE);  // waits for the cancel
    return false;
  }
  return GetOverlappedResult(handle, &io, &nbytes, FALSE) != 0;
}

// One overlapped read or write of up to `nbytes` at `data`.
bool transfer(HANDLE pipe, bool write, char* data, DWORD nbytes, DWORD timeout_ms, HANDLE stop,
              DWORD& done_nbytes) {
  OVERLAPPED io{};
  io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!io.hEvent) return false;
  const BOOL ok = write ? WriteFile(pipe, data, nbytes, nullptr, &io)
                        : ReadFile(pipe, data, nbytes, nullptr, &io);
  const bool ended = finish_io(pipe, io, ok, timeout_ms, stop, done_nbytes);
  CloseHandle(io.hEvent);
  return ended;
}

bool write_all(HANDLE pipe, const QByteArray& bytes, DWORD timeout_ms, HANDLE stop) {
  DWORD nbytes = 0;
  return transfer(pipe, true, const_cast<char*>(bytes.constData()),
                  static_cast<DWORD>(bytes.size()), timeout_ms, stop, nbytes) &&
         nbytes == static_cast<DWORD>(bytes.size());
}

// What is left of `deadline`, for a wait.
DWORD left_of(const QDeadlineTimer& deadline) {
  return static_cast<DWORD>(qMax<qint64>(0, deadline.remainingTime()));
}

// The pipe's security: owned by this user, who alone has any access; a
// protected DACL, so that nothing is inherited. Free with LocalFree.
PSECURITY_DESCRIPTOR user_only_security() {
  const std::wstring sid = wide(current_user_sid());
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &security, nullptr))
    return nullptr;
  return security;
}

// Whether the process that serves `pipe` runs as this user in this session,
// with its id in `pid`. Whatever cannot be told counts as a no.
bool served_by_this_user(HANDLE pipe, ULONG& pid) {
  if (!GetNamedPipeServerProcessId(pipe, &pid) || !in_this_session(pid)) return false;
  const QString user = process_user_sid(pid);
  return !user.isEmpty() && user == current_user_sid();
}

// Whether the UI thread took one request's folders, shared by the server's
// thread, which waits for it, and the UI thread, which gives it.
struct Verdict {
  std::mutex mutex;
  HANDLE given_event = nullptr;  // set once given
  bool given = false;
  bool taken = false;
  bool abandoned = false;  // the server waits no more: the folders are not taken
  ~Verdict() {
    if (given_event) CloseHandle(given_event);
  }
};

}  // namespace

struct InstanceServer::Impl {
  std::function<bool(const QStringList&)> on_folders;
  QObject context;  // lives on the UI thread: the folders are posted to it
  std::wstring pipe_name;
  HANDLE stop = nullptr;
  std::thread thread;

  HANDLE pipe = INVALID_HANDLE_VALUE;

  // One pipe instance, served again after each sender: a sender that comes
  // meanwhile finds it busy and waits for it (WaitNamedPipe).
  void serve() {
    while (wait_for_sender()) {
      serve_one();
      DisconnectNamedPipe(pipe);
    }
  }

  // False once asked to stop, or when the pipe cannot wait any more.
  bool wait_for_sender() {
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io.hEvent) return false;
    const BOOL ok = ConnectNamedPipe(pipe, &io);
    DWORD nbytes = 0;
    // A sender that came before the call is already connected.
    const bool connected = (!ok && GetLastError() == ERROR_PIPE_CONNECTED) ||
                           finish_io(pipe, io, ok, INFINITE, stop, nbytes);
    CloseHandle(io.hEvent);
    return connected;
  }

  // Hands `folders` to the UI thread and waits, at most `timeout_ms` and
  // until asked to stop, for whether it took them. False when it did not say
  // in time: it will then never take them (the sender keeps them).
  bool taken_by_ui(const QStringList& folders, DWORD timeout_ms, bool& taken) {
    auto verdict = std::make_shared<Verdict>();
    verdict->given_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!verdict->given_event) return false;
    QMetaObject::invokeMethod(
        &context,
        [this, verdict, folders] {
          const std::lock_guard lock(verdict->mutex);
          if (verdict->abandoned) return;
          verdict->taken = on_folders(folders);
          verdict->given = true;
          SetEvent(verdict->given_event);
        },
        Qt::QueuedConnection);
    const HANDLE events[2] = {verdict->given_event, stop};
    WaitForMultipleObjects(2, events, FALSE, timeout_ms);
    const std::lock_guard lock(verdict->mutex);
    verdict->abandoned = !verdict->given;
    taken = verdict->taken;
    return verdict->given;
  }

  void serve_one() {
    // One deadline for the request, the answer and the sender's leaving: a
    // sender that trickles its bytes holds the pipe no longer than one that
    // says nothing.
    const QDeadlineTimer deadline(sender_limit_ms);
    QByteArray request;
    QStringList folders;
    RequestParse parse = RequestParse::incomplete;
    char chunk[4096];
    while (parse == RequestParse::incomplete) {
      DWORD nbytes = 0;
      if (!transfer(pipe, false, chunk, sizeof chunk, left_of(deadline), stop, nbytes) ||
          nbytes == 0)
        return;
      request.append(chunk, static_cast<qsizetype>(nbytes));
      parse = parse_instance_request(request, folders);
    }
    // Taken before the answer, so that "received" means they are in hand.
    // Not taken in time: no answer, and the sender keeps them.
    bool taken = false;
    if (parse == RequestParse::complete && !taken_by_ui(folders, left_of(deadline), taken)) return;
    const QByteArray answer(1, taken ? instance_answer_received : instance_answer_refused);
    if (!write_all(pipe, answer, left_of(deadline), stop)) return;
    // Disconnecting discards what the sender has not read yet: wait until it
    // closes its end (the read then fails) before letting the pipe go.
    DWORD nbytes = 0;
    transfer(pipe, false, chunk, sizeof chunk, left_of(deadline), stop, nbytes);
  }
};

InstanceServer::InstanceServer(std::function<bool(const QStringList&)> on_folders)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_folders = std::move(on_folders);
}

InstanceServer::~InstanceServer() {
  if (impl_->thread.joinable()) {
    SetEvent(impl_->stop);
    impl_->thread.join();
  }
  if (impl_->pipe != INVALID_HANDLE_VALUE) CloseHandle(impl_->pipe);
  if (impl_->stop) CloseHandle(impl_->stop);
}

bool InstanceServer::listen(const QString& name, QString& error) {
  impl_->pipe_name = wide(name);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, user_only_security(), FALSE};
  if (!attributes.lpSecurityDescriptor) {
    error = system_text(GetLastError());
    return false;
  }
  // A pipe vanishes with the last process that holds it, so there is nothing
  // stale to remove. FIRST_PIPE_INSTANCE: should another process hold the
  // name already, this fails rather than share it. One instance: a second
  // sender waits for the first to be done.
  impl_->pipe =
      CreateNamedPipeW(impl_->pipe_name.c_str(),
                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 4096, 4096, 0, &attributes);
  const DWORD create_error = GetLastError();
  LocalFree(attributes.lpSecurityDescriptor);
  if (impl_->pipe == INVALID_HANDLE_VALUE) {
    error = system_text(create_error);
    return false;
  }
  impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!impl_->stop) {
    error = system_text(GetLastError());
    return false;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  return true;
}

SendOutcome send_to_instance(const QString& name, const QStringList& folders, int timeout_ms) {
  const QDeadlineTimer deadline(timeout_ms);
  const std::wstring pipe_name = wide(name);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (pipe == INVALID_HANDLE_VALUE) {
    // Identification only: a server may learn who we are, never act as us.
    pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // Busy: the server is between two senders. Anything else: nobody listens.
    if (GetLastError() != ERROR_PIPE_BUSY || deadline.hasExpired()) return SendOutcome::no_owner;
    WaitNamedPipeW(pipe_name.c_str(),
                   static_cast<DWORD>(qMax<qint64>(1, deadline.remainingTime())));
  }
  ULONG server_pid = 0;
  if (!served_by_this_user(pipe, server_pid)) {
    CloseHandle(pipe);
    return SendOutcome::stranger;
  }
  // The running program may then raise its window over ours, which only the
  // foreground process (us, when started from Explorer) can allow.
  AllowSetForegroundWindow(server_pid);
  SendOutcome outcome = SendOutcome::no_owner;
  char answer = instance_answer_refused;
  DWORD nbytes = 0;
  if (write_all(pipe, encode_instance_request(folders), left_of(deadline), nullptr) &&
      transfer(pipe, false, &answer, 1, left_of(deadline), nullptr, nbytes) && nbytes == 1)
    outcome = answer == instance_answer_received ? SendOutcome::received : SendOutcome::refused;
  CloseHandle(pipe);
  return outcome;
}
