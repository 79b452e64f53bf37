// One running program: the request between two starts (its bytes, and what a
// reader refuses), the hand-over from a later start of the real program to a
// window that runs (idle, busy, several folders, none: the window comes to
// the front, and the start is answered only once the folders are in hand), a
// window that is closing answers no, starts made in the same instant, a start after the owner was
// killed, a start whose folders nobody takes, another user who listens where
// the user's starts meet or connects to the owner, and a sender that
// trickles. Each test runs in a runtime folder of its own, so that no other
// program's channel is involved. The later starts are the real program; a
// start's time to end is bounded only as a guard against a hang.
//
// Another user is `nobody`, as which instance_peer runs through setpriv: the
// tests that need one run as root (as CI does) and are skipped otherwise.
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/desktop/bring_to_front.h"
#include "app/form/pack_app.h"
#include "app/instance/instance_channel.h"
#include "app/instance/instance_election.h"
#include "app/instance/instance_message.h"
#include "app/instance/single_instance.h"
#include "app_test_support.h"
#include "probe_output.h"

namespace {

// Guards against a hang only: a start that hands over ends in milliseconds.
constexpr int end_guard_ms = 15000;
// A job on a folder of a few small files.
constexpr int job_guard_ms = 30000;
// How long the owner looks for a later start's end before it takes its
// folders: a start that was answered already ends within it.
constexpr int answer_check_ms = 500;

// The other user: `nobody` on Debian.
constexpr uid_t stranger_uid = 65534;
constexpr gid_t stranger_gid = 65534;

// Where a start of this user would lock and listen, without the extension,
// in `folder`.
QString meeting_base(const QString& folder) {
  return QDir(folder).filePath(QStringLiteral("tolvane-pack-%1").arg(geteuid()));
}

// Where another user's program may lie in wait (tst_single_instance's
// stranger_listens).
enum class Plant {
  old_names,          // the lock and the socket's names in the shared temporary folder
  own_folder_taken,   // <tmp>/tolvane-pack-<uid> made first, by the other user
  own_folder_open,    // that folder the user's, but open to all
  own_folder_a_link,  // a link there, to the other user's folder
  runtime_not_ours,   // XDG_RUNTIME_DIR set to the other user's folder
  socket_not_ours,    // the other user's socket in the user's own folder
};

// Archives on `desktop` whose name ends with "_<folder>.zip".
bool has_archive_of(const QString& desktop, const QString& folder) {
  for (const QString& name : file_names(QDir(desktop)))
    if (name.endsWith(QLatin1Char('_') + folder + QStringLiteral(".zip"))) return true;
  return false;
}

// Counts the times a window becomes the active one. (A dialog that the
// folders bring up may take the front at once after, so the state alone
// does not tell.)
class ActivationCounter : public QObject {
 public:
  explicit ActivationCounter(QWidget* window) { window->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }
};

}  // namespace

class SingleInstanceSuite : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void request_round_trip_data();
  void request_round_trip();
  void malformed_request_data();
  void malformed_request();
  void hand_over_data();
  void hand_over();
  void same_instant_data();
  void same_instant();
  void closing_window_answers_no();
  void owner_killed();
  void nobody_takes_data();
  void nobody_takes();
  void stranger_listens_data();
  void stranger_listens();
  void stranger_connects();
  void trickling_sender();

 private:
  // Starts `program` with `arguments` in `folder`, in `environment` (empty:
  // this process's); the process ends with the test.
  QProcess* start(const QString& program, const QStringList& arguments, const QString& folder = {},
                  const QProcessEnvironment& environment = {});
  // Folders under `parent` named `names`, each with a few files.
  static void make_folders(const QString& parent, const QStringList& names);
  // Why another user cannot be played here; null when it can.
  const char* no_stranger() const;
  // instance_peer with `arguments`, run as the other user.
  QProcess* start_stranger(const QStringList& arguments);
  // A fresh test folder that belongs to the other user alone.
  QString stranger_folder(const QString& prefix) const;

  QString peer_copy_;  // instance_peer where the other user may run it

  std::vector<std::unique_ptr<QProcess>> processes_;
};

void SingleInstanceSuite::initTestCase() {
  QVERIFY(set_up_suite());
  // The session's name comes from the display: none here, so that the names
  // depend on the runtime folder alone.
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  if (no_stranger()) return;
  // The other user may pass through the suite's folder (not list it), and
  // runs a copy of the peer there: the build tree may be closed to it.
  QVERIFY(::chmod(QFile::encodeName(tmp_.path()).constData(), 0711) == 0);
  peer_copy_ = tmp_.filePath(QStringLiteral("instance_peer"));
  QVERIFY(QFile::copy(QStringLiteral(TOLVANE_PEER_PATH), peer_copy_));
  QVERIFY(::chmod(QFile::encodeName(peer_copy_).constData(), 0755) == 0);
}

void SingleInstanceSuite::init() {
  // A runtime folder per test and row: the programs started by the test
  // inherit it, and find each other there and nowhere else.
  const QString run = test_folder(QStringLiteral("run"));
  QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
}

void SingleInstanceSuite::cleanup() {
  for (const auto& process : processes_) {
    process->kill();
    process->waitForFinished();
  }
  processes_.clear();
  if (app_) app_->cancel();
  close_window();
}

QProcess* SingleInstanceSuite::start(const QString& program, const QStringList& arguments,
                                     const QString& folder,
                                     const QProcessEnvironment& environment) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  if (!folder.isEmpty()) process->setWorkingDirectory(folder);
  if (!environment.isEmpty()) process->setProcessEnvironment(environment);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start();
  processes_.push_back(std::move(process));
  return processes_.back().get();
}

void SingleInstanceSuite::make_folders(const QString& parent, const QStringList& names) {
  for (const QString& name : names) {
    QDir(parent).mkpath(name);
    make_files(QDir(QDir(parent).filePath(name)), 2);
  }
}

const char* SingleInstanceSuite::no_stranger() const {
  if (geteuid() != 0) return "playing another user needs root";
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
    return "playing another user needs setpriv (util-linux)";
  return nullptr;
}

QProcess* SingleInstanceSuite::start_stranger(const QStringList& arguments) {
  return start(QStringLiteral("setpriv"),
               QStringList{QStringLiteral("--reuid=%1").arg(stranger_uid),
                           QStringLiteral("--regid=%1").arg(stranger_gid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), peer_copy_} +
                   arguments);
}

QString SingleInstanceSuite::stranger_folder(const QString& prefix) const {
  const QString folder = test_folder(prefix);
  const QByteArray path = QFile::encodeName(folder);
  if (::chown(path.constData(), stranger_uid, stranger_gid) != 0 ||
      ::chmod(path.constData(), 0700) != 0)
    return {};
  return folder;
}

void SingleInstanceSuite::request_round_trip_data() {
  QTest::addColumn<QStringList>("folders");
  QTest::newRow("none") << QStringList{};
  QTest::newRow("one") << QStringList{"/home/ana/Docs"};
  QTest::newRow("several, spaces and accents")
      << QStringList{"/a/Relatorios 2025", "/b/Fotografias de férias", "/c/数据", "/d/x"};
  QTest::newRow("a blank one kept") << QStringList{"/a", "", "/b"};
  QTest::newRow("a long path") << QStringList{QStringLiteral("/p/") + QString(40000, u'é')};
}

// Every request reads back as sent, and none is taken before its last byte.
void SingleInstanceSuite::request_round_trip() {
  QFETCH(QStringList, folders);
  const QByteArray request = encode_instance_request(folders);
  for (qsizetype nbytes = 0; nbytes < request.size(); ++nbytes) {
    QStringList read;
    if (parse_instance_request(request.left(nbytes), read) != RequestParse::incomplete)
      QFAIL(
          qPrintable(QStringLiteral("taken after %1 of %2 bytes").arg(nbytes).arg(request.size())));
  }
  QStringList read{"left over"};
  QCOMPARE(parse_instance_request(request, read), RequestParse::complete);
  QCOMPARE(read, folders);
}

void SingleInstanceSuite::malformed_request_data() {
  QTest::addColumn<QByteArray>("request");
  const QByteArray good = encode_instance_request({"/a", "/bc"});
  // version, payload size (4), count (4), size "/a" (4), "/a", size "/bc" (4), "/bc"
  QByteArray other_version = good;
  other_version[0] = char(instance_message_version + 1);
  QTest::newRow("another version") << other_version;
  QTest::newRow("payload over the bound") << QByteArray::fromHex(
                                                 "01"
                                                 "ffffff7f") +
                                                 QByteArray(16, '\0');
  QByteArray count_too_high = good;
  count_too_high[5] = 3;
  QTest::newRow("more folders than bytes") << count_too_high;
  QByteArray count_too_low = good;
  count_too_low[5] = 1;
  QTest::newRow("bytes left after the folders") << count_too_low;
  QByteArray path_too_long = good;
  path_too_long[9] = 40;
  QTest::newRow("a path past the end") << path_too_long;
  QTest::newRow("a second request after the first") << good + good;
}

void SingleInstanceSuite::malformed_request() {
  QFETCH(QByteArray, request);
  QStringList read{"kept"};
  QCOMPARE(parse_instance_request(request, read), RequestParse::malformed);
  QCOMPARE(read, QStringList{"kept"});
}

void SingleInstanceSuite::hand_over_data() {
  QTest::addColumn<QStringList>("arguments");  // relative to the later start's folder
  QTest::addColumn<bool>("busy");              // a job runs in the window
  QTest::addColumn<bool>("packed");            // the folder's archive is made
  QTest::newRow("one folder, window idle") << QStringList{"Docs"} << false << true;
  QTest::newRow("one folder, window busy") << QStringList{"Docs"} << true << false;
  // Packed in a queue to its end here, while the test answers the summary:
  // a summary that opened after the test would wait for an answer for ever.
  QTest::newRow("several folders")
      << QStringList{"Docs", "Fotos de ferias", "Relatórios"} << false << true;
  QTest::newRow("no folder") << QStringList{} << false << false;
}

// A window owns the session; a later start of the program hands over its
// folders, made absolute against its own working folder, and ends with 0;
// the window comes to the front and takes them.
void SingleInstanceSuite::hand_over() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, busy);
  QFETCH(bool, packed);
  ModalWatcher watcher;
  QVERIFY(open_window(true));
  if (busy) {
    const QString endless = test_folder(QStringLiteral("endless"));
    QCOMPARE(make_endless_file(QDir(endless).filePath(QStringLiteral("zeros.bin"))), QString());
    app_->origem->setText(endless);
    app_->start();
    QVERIFY(app_->jobs().busy);
  }
  // The window in the background and minimized, another one in front.
  QWidget other;
  other.show();
  other.activateWindow();
  root_->showMinimized();
  QTRY_VERIFY(other.isActiveWindow());

  const ActivationCounter activations(root_.get());
  SingleInstance owner;
  QCOMPARE(owner.join({}), SingleInstance::Role::owner);
  QList<QStringList> arrivals;
  QProcess* later = nullptr;
  bool answered_before_taken = false;
  std::size_t waiting_when_answered = 0;
  owner.take_folders = [&](const QStringList& folders) {
    // The later start ends as soon as it is answered: it has not been yet.
    answered_before_taken = later->waitForFinished(answer_check_ms);
    arrivals << folders;
    // As main takes them.
    if (!app_->take_handed_over(folders)) return false;
    bring_to_front(root_.get());
    waiting_when_answered = app_->jobs().waiting();
    return true;
  };

  const QString work = test_folder(QStringLiteral("work"));
  make_folders(work, arguments);
  later = start(TOLVANE_PROGRAM_PATH, arguments, work);
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(later->exitStatus(), QProcess::NormalExit);
  QCOMPARE(later->exitCode(), 0);
  QVERIFY(!answered_before_taken);
  // In hand when the answer went: in the queue behind the running job, or
  // the first one's job started and the others in the queue.
  const auto given = static_cast<std::size_t>(arguments.size());
  QCOMPARE(waiting_when_answered, busy ? given : given - std::min<std::size_t>(given, 1));

  QStringList expected;
  for (const QString& name : arguments) expected << QDir(work).filePath(name);
  QCOMPARE(arrivals, QList<QStringList>{expected});
  QTRY_VERIFY(activations.count > 0);
  QVERIFY(!root_->isMinimized());
  if (busy) QVERIFY(app_->jobs().busy);  // the running job goes on
  if (packed) {
    QVERIFY(wait_until_idle(*app_));
    for (const QString& name : arguments)
      QTRY_VERIFY_WITH_TIMEOUT(has_archive_of(desktop_, name), job_guard_ms);
  }
  if (arguments.isEmpty()) {
    QVERIFY(!app_->jobs().busy);
    QCOMPARE(file_names(QDir(desktop_)), QStringList{});
  }
}

void SingleInstanceSuite::same_instant_data() {
  QTest::addColumn<int>("starts");
  QTest::newRow("two") << 2;
  QTest::newRow("four") << 4;
}

// Starts made together elect exactly one owner, and every other start's
// folder reaches it.
void SingleInstanceSuite::same_instant() {
  QFETCH(int, starts);
  QStringList folders;
  std::vector<QProcess*> probes;
  for (int i = 0; i < starts; ++i) folders << test_folder(QStringLiteral("start%1").arg(i));
  for (int i = 0; i < starts; ++i) probes.push_back(start(TOLVANE_PROBE_PATH, {folders[i]}));

  const auto first_line = [](QProcess* probe) {
    const QByteArray out = probe->peek(1 << 20);
    return out.contains('\n') ? QString::fromUtf8(out.left(out.indexOf('\n'))) : QString();
  };
  QTRY_VERIFY_WITH_TIMEOUT(std::all_of(probes.begin(), probes.end(),
                                       [&](QProcess* p) { return !first_line(p).isEmpty(); }),
                           end_guard_ms);
  QStringList owners_folder, handed;
  QProcess* owner = nullptr;
  for (int i = 0; i < starts; ++i) {
    const QString role = first_line(probes[i]);
    if (role == QStringLiteral("owner")) {
      owner = probes[i];
      owners_folder << folders[i];
    } else {
      QCOMPARE(role, QStringLiteral("handed"));
      QTRY_VERIFY_WITH_TIMEOUT(probes[i]->state() == QProcess::NotRunning, end_guard_ms);
      QCOMPARE(probes[i]->exitCode(), 0);
      handed << folders[i];
    }
  }
  QCOMPARE(owners_folder.size(), 1);

  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, handed.size(), arrived), end_guard_ms);
  handed.sort();
  QCOMPARE(arrived, handed);
}

// While the window asks whether it may close, another start's folder is
// not taken: that start is answered no and packs it in a window of its own.
// Once the user has kept the window, the next start's folder is taken.
void SingleInstanceSuite::closing_window_answers_no() {
  ModalWatcher watcher;  // "Nao": the window stays
  QVERIFY(open_window(true));
  SingleInstance owner;
  QCOMPARE(owner.join({}), SingleInstance::Role::owner);
  owner.take_folders = [this](const QStringList& folders) {
    return app_->take_handed_over(folders);
  };
  // A job that cannot end by itself, and a folder waiting: closing asks.
  const QString endless = test_folder(QStringLiteral("endless"));
  QCOMPARE(make_endless_file(QDir(endless).filePath(QStringLiteral("zeros.bin"))), QString());
  const QString work = test_folder(QStringLiteral("work"));
  make_folders(work, {"Waiting", "Kept", "Taken"});
  app_->enqueue_folders({endless, QDir(work).filePath(QStringLiteral("Waiting"))});
  QVERIFY(app_->jobs().busy);

  QProcess* kept = nullptr;
  bool packed_alone = false;
  watcher.on_message_box = [&](const QString&) {
    kept = start(TOLVANE_PROGRAM_PATH, {"Kept"}, work);
    packed_alone = QTest::qWaitFor([&] { return has_archive_of(desktop_, QStringLiteral("Kept")); },
                                   job_guard_ms);
  };
  root_->close();
  QCOMPARE(watcher.seen.size(), 1);
  QVERIFY(packed_alone);
  QCOMPARE(kept->state(), QProcess::Running);  // a window of its own
  QVERIFY(root_->isVisible());
  QCOMPARE(app_->jobs().waiting(), std::size_t{1});

  QProcess* taken = start(TOLVANE_PROGRAM_PATH, {"Taken"}, work);
  QTRY_VERIFY_WITH_TIMEOUT(taken->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(taken->exitCode(), 0);
  QCOMPARE(app_->jobs().waiting(), std::size_t{2});
}

// A start after the owner was killed finds its socket file left behind; it
// becomes the owner all the same, packs its folder, and takes the next
// start's folder in its window (the folder's job waits for the first
// outcome's question, which nobody answers here: "received" is the proof).
void SingleInstanceSuite::owner_killed() {
  QProcess* killed = start(TOLVANE_PROBE_PATH, {});
  QTRY_VERIFY_WITH_TIMEOUT(killed->peek(64).startsWith("owner\n"), end_guard_ms);
  ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
  QTRY_VERIFY_WITH_TIMEOUT(killed->state() == QProcess::NotRunning, end_guard_ms);
  QVERIFY(QFileInfo::exists(instance_channel_name()));

  const QString work = test_folder(QStringLiteral("work"));
  make_folders(work, {"First", "Second"});
  QProcess* next = start(TOLVANE_PROGRAM_PATH, {"First"}, work);
  QTRY_VERIFY_WITH_TIMEOUT(has_archive_of(desktop_, QStringLiteral("First")), job_guard_ms);
  QCOMPARE(next->state(), QProcess::Running);

  QProcess* later = start(TOLVANE_PROGRAM_PATH, {"Second"}, work);
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(later->exitCode(), 0);
  QCOMPARE(next->state(), QProcess::Running);
}

void SingleInstanceSuite::nobody_takes_data() {
  QTest::addColumn<bool>("answers");
  QTest::newRow("the owner refuses") << true;
  QTest::newRow("the owner says nothing") << false;
}

// An owner that holds the election but does not take the request (another
// version of the program; one that hangs): the later start keeps its folder
// and packs it in a window of its own.
void SingleInstanceSuite::nobody_takes() {
  QFETCH(bool, answers);
  const int lock = ::open(QFile::encodeName(instance_lock_name()).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  QVERIFY(lock >= 0);
  QVERIFY(::flock(lock, LOCK_EX | LOCK_NB) == 0);
  QLocalServer owner;
  QVERIFY(owner.listen(instance_channel_name()));
  int requests = 0;
  connect(&owner, &QLocalServer::newConnection, &owner, [&] {
    while (QLocalSocket* socket = owner.nextPendingConnection()) {
      ++requests;
      if (answers) socket->write(QByteArray(1, instance_answer_refused));
    }
  });

  const QString work = test_folder(QStringLiteral("work"));
  make_folders(work, {"Kept"});
  QProcess* later = start(TOLVANE_PROGRAM_PATH, {"Kept"}, work);
  QTRY_VERIFY_WITH_TIMEOUT(has_archive_of(desktop_, QStringLiteral("Kept")),
                           SingleInstance::join_limit_ms + job_guard_ms);
  QVERIFY(requests >= 1);
  QCOMPARE(later->state(), QProcess::Running);  // its own window
  ::close(lock);
}

void SingleInstanceSuite::stranger_listens_data() {
  QTest::addColumn<Plant>("plant");
  QTest::newRow("old names") << Plant::old_names;
  QTest::newRow("own folder taken") << Plant::own_folder_taken;
  QTest::newRow("own folder open") << Plant::own_folder_open;
  QTest::newRow("own folder a link") << Plant::own_folder_a_link;
  QTest::newRow("runtime not ours") << Plant::runtime_not_ours;
  QTest::newRow("socket not ours") << Plant::socket_not_ours;
}

// Another user's program holds a lock and listens, before any start of this
// user's, where a start might look for its own: it receives nothing, and the
// later start's folder is packed all the same, by the start itself.
void SingleInstanceSuite::stranger_listens() {
  if (const char* why = no_stranger()) QSKIP(why);
  QFETCH(Plant, plant);
  // The later start's temporary folder, open to all as /tmp is.
  const QString shared = test_folder(QStringLiteral("tmp"));
  QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
  const QString own = QDir(shared).filePath(QFileInfo(meeting_base(shared)).fileName());
  const QString theirs = stranger_folder(QStringLiteral("theirs"));
  QVERIFY(!theirs.isEmpty());
  QString runtime;    // the later start's XDG_RUNTIME_DIR; empty: none
  QString listen_at;  // the stranger's lock and socket, without the extension
  int lock = -1;      // held by the test for the stranger (socket_not_ours)
  switch (plant) {
    case Plant::old_names:
      listen_at = meeting_base(shared);
      break;
    case Plant::own_folder_taken:
      QVERIFY(QDir().mkdir(own));
      QVERIFY(::chown(QFile::encodeName(own).constData(), stranger_uid, stranger_gid) == 0);
      QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
      listen_at = meeting_base(own);
      break;
    case Plant::own_folder_open:
      QVERIFY(QDir().mkdir(own));
      QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
      listen_at = meeting_base(own);
      break;
    case Plant::own_folder_a_link:
      QVERIFY(QFile::link(theirs, own));
      listen_at = meeting_base(theirs);
      break;
    case Plant::runtime_not_ours:
      runtime = theirs;
      listen_at = meeting_base(theirs);
      break;
    case Plant::socket_not_ours:
      // The user's own runtime folder (init's), and the election held, as
      // by a start that runs; the stranger's socket is moved in under the
      // channel's name, as only root could.
      runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
      lock = ::open(QFile::encodeName(instance_lock_name()).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
      listen_at = QDir(theirs).filePath(QStringLiteral("s"));
      break;
  }
  QStringList listen{QStringLiteral("listen"), listen_at + QStringLiteral(".sock")};
  if (plant != Plant::socket_not_ours) listen << listen_at + QStringLiteral(".lock");
  QProcess* stranger = start_stranger(listen);
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(stranger), QStringList{"listening"}, end_guard_ms);
  if (plant == Plant::socket_not_ours)
    QVERIFY(QFile::rename(listen_at + QStringLiteral(".sock"), meeting_base(runtime) + ".sock"));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), shared);
  if (runtime.isEmpty())
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  else
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  const QString work = test_folder(QStringLiteral("work"));
  make_folders(work, {"Segredos"});
  QProcess* later = start(TOLVANE_PROGRAM_PATH, {"Segredos"}, work, environment);
  QTRY_VERIFY_WITH_TIMEOUT(has_archive_of(desktop_, QStringLiteral("Segredos")), job_guard_ms);
  QCOMPARE(later->state(), QProcess::Running);  // a window of its own
  QCOMPARE(probe_lines(stranger), QStringList{"listening"});
  if (lock >= 0) ::close(lock);
}

// Another user's program that reaches the owner's socket (here through a
// folder and a socket opened to all, as a careless chmod would leave them)
// is closed unread and unanswered; the owner goes on taking its own user's
// folders.
void SingleInstanceSuite::stranger_connects() {
  if (const char* why = no_stranger()) QSKIP(why);
  QProcess* owner = start(TOLVANE_PROBE_PATH, {});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(owner), QStringList{"owner"}, end_guard_ms);
  const QString socket = instance_channel_name();
  QVERIFY(::chmod(qgetenv("XDG_RUNTIME_DIR").constData(), 0711) == 0);
  QVERIFY(::chmod(QFile::encodeName(socket).constData(), 0777) == 0);

  QProcess* stranger = start_stranger(
      {QStringLiteral("send"), socket, QDir::rootPath() + QStringLiteral("Segredos")});
  QTRY_VERIFY_WITH_TIMEOUT(stranger->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(stranger), QStringList{"dropped"});

  // Closed again, since a later start would not meet its owner in a folder
  // open to others.
  QVERIFY(::chmod(qgetenv("XDG_RUNTIME_DIR").constData(), 0700) == 0);
  const QString mine = QDir::rootPath() + QStringLiteral("Docs");
  QProcess* later = start(TOLVANE_PROBE_PATH, {mine});
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(later), QStringList{"handed"});
  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, 1, arrived), end_guard_ms);
  QCOMPARE(arrived, QStringList{mine});
}

// A sender of this user's that trickles its request a byte at a time holds
// a later start up no longer than the deadline for a whole request, and is
// dropped once it has passed (it would take several times as long to send
// it all).
void SingleInstanceSuite::trickling_sender() {
  QProcess* owner = start(TOLVANE_PROBE_PATH, {});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(owner), QStringList{"owner"}, end_guard_ms);
  QProcess* trickler =
      start(TOLVANE_PEER_PATH, {QStringLiteral("trickle"), instance_channel_name()});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(trickler), QStringList{"connected"}, end_guard_ms);

  const QString mine = QDir::rootPath() + QStringLiteral("Docs");
  QProcess* later = start(TOLVANE_PROBE_PATH, {mine});
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(later), QStringList{"handed"});

  QTRY_VERIFY_WITH_TIMEOUT(trickler->state() == QProcess::NotRunning,
                           sender_limit_ms + end_guard_ms);
  const QStringList lines = probe_lines(trickler);
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[1].startsWith(QStringLiteral("dropped after")), qPrintable(lines[1]));
  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, 1, arrived), end_guard_ms);
  QCOMPARE(arrived, QStringList{mine});
}

QTEST_MAIN(SingleInstanceSuite)
#include "tst_single_instance.moc"
