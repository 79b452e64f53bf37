// The hand-over between two starts through the Windows channel, the named
// pipe: this process owns the session and a probe that joins as the program
// does (instance_probe.cpp) hands it folders, and hears back only once they
// are taken (or keeps them when they are not); probes started in the same
// instant elect one owner; a start after the owner was killed becomes the
// owner. The pipe's security read back names the user alone; a later start
// that cannot see the pipe's server run as its own user sends nothing and
// keeps its folders (Wine has one user: a test seam stands in for the
// other); and a sender that trickles its request holds later starts up no
// longer than one request's deadline.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/instance/folder_arguments.h"
#include "app/instance/instance_election.h"
#include "app/instance/instance_message.h"
#include "app/instance/single_instance.h"
#include "app/instance/windows_user.h"
#include "probe_output.h"

namespace {

// Guards against a hang only: a start that hands over ends in milliseconds
// (Wine starts a process in about a second).
constexpr int end_guard_ms = 30000;

// Between two bytes of a sender that trickles.
constexpr int trickle_pause_ms = 400;

// How long the owner looks for a later start's answer before it takes its
// folders: a start that was answered already says so within it.
constexpr int answer_check_ms = 1000;

QString sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return QStringLiteral("(none)");
  const QString result = QString::fromWCharArray(text);
  LocalFree(text);
  return result;
}

// The entries of `dacl`, one "allow <SID>" or "type <n> <SID>" each.
QStringList entries_of(PACL dacl) {
  QStringList entries;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    // The allowed and denied kinds keep their SID at the same place.
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    entries << (header->AceType == ACCESS_ALLOWED_ACE_TYPE
                    ? QStringLiteral("allow ") + sid_text(sid)
                    : QStringLiteral("type %1 ").arg(header->AceType) + sid_text(sid));
  }
  return entries;
}

HANDLE open_pipe(DWORD access) {
  return CreateFileW(reinterpret_cast<const wchar_t*>(instance_channel_name().utf16()), access, 0,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

class InstancePipe : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void hand_over_data();
  void hand_over();
  void same_instant();
  void owner_killed();
  void pipe_security();
  void unverified_server_data();
  void unverified_server();
  void trickling_sender();

 private:
  QProcess* start(const QStringList& arguments);
  std::vector<std::unique_ptr<QProcess>> probes_;
};

void InstancePipe::cleanup() {
  pretend_process_user_for_tests(std::nullopt);
  for (const auto& probe : probes_) {
    probe->kill();
    probe->waitForFinished();
  }
  probes_.clear();
}

QProcess* InstancePipe::start(const QStringList& arguments) {
  auto probe = std::make_unique<QProcess>();
  probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe->start(QStringLiteral(TOLVANE_PROBE_PATH), arguments);
  probes_.push_back(std::move(probe));
  return probes_.back().get();
}

void InstancePipe::hand_over_data() {
  QTest::addColumn<QStringList>("folders");
  QTest::addColumn<bool>("taken");  // false: the owner's window is closing
  const QString base = QDir::rootPath();
  QTest::newRow("one folder") << QStringList{base + "Docs"} << true;
  QTest::newRow("several, spaces and accents")
      << QStringList{base + "Relatorios 2025", base + QStringLiteral("Férias"),
                     base + QStringLiteral("数据")}
      << true;
  QTest::newRow("none") << QStringList{} << true;
  QTest::newRow("not taken") << QStringList{base + "Docs"} << false;
}

// The later start is answered only once the owner has taken its folders
// ("handed"), or been refused them ("alone": it keeps them).
void InstancePipe::hand_over() {
  QFETCH(QStringList, folders);
  QFETCH(bool, taken);
  SingleInstance owner;
  QCOMPARE(owner.join({}), SingleInstance::Role::owner);
  QList<QStringList> arrivals;
  QProcess* later = nullptr;
  bool answered_before_taken = false;
  owner.take_folders = [&](const QStringList& more) {
    // The probe says what it was answered as soon as it is: not yet.
    answered_before_taken = later->waitForReadyRead(answer_check_ms);
    arrivals << more;
    return taken;
  };
  later = start(folders);
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(later->exitCode(), 0);
  QCOMPARE(probe_lines(later), QStringList{taken ? "handed" : "alone"});
  QVERIFY(!answered_before_taken);
  QCOMPARE(arrivals, QList<QStringList>{absolute_folders(folders)});
}

void InstancePipe::same_instant() {
  const QStringList folders{QDir::rootPath() + "a", QDir::rootPath() + "b", QDir::rootPath() + "c"};
  for (const QString& folder : folders) start({folder});
  QTRY_VERIFY_WITH_TIMEOUT(
      std::all_of(probes_.begin(), probes_.end(),
                  [](const auto& p) { return !probe_lines(p.get()).isEmpty(); }),
      end_guard_ms);
  QProcess* owner = nullptr;
  QStringList handed;
  for (std::size_t i = 0; i < probes_.size(); ++i) {
    QProcess* probe = probes_[i].get();
    if (probe_lines(probe).front() == QStringLiteral("owner")) {
      QVERIFY2(!owner, "two owners");
      owner = probe;
      continue;
    }
    QCOMPARE(probe_lines(probe).front(), QStringLiteral("handed"));
    handed << absolute_folders({folders[static_cast<qsizetype>(i)]});
  }
  QVERIFY(owner);
  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, handed.size(), arrived), end_guard_ms);
  handed.sort();
  QCOMPARE(arrived, handed);
}

void InstancePipe::owner_killed() {
  QProcess* killed = start({});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(killed), QStringList{"owner"}, end_guard_ms);
  killed->kill();
  QTRY_VERIFY_WITH_TIMEOUT(killed->state() == QProcess::NotRunning, end_guard_ms);
  QProcess* next = start({});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(next), QStringList{"owner"}, end_guard_ms);
  QProcess* later = start({QDir::rootPath() + "x"});
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(later), QStringList{"handed"});
}

// The pipe is its user's alone: owned by the user, whose entry is the only
// one (no Everyone, no anonymous logon, nothing inherited).
void InstancePipe::pipe_security() {
  SingleInstance owner;
  QCOMPARE(owner.join({}), SingleInstance::Role::owner);
  const HANDLE pipe = open_pipe(GENERIC_READ | READ_CONTROL);
  QVERIFY2(pipe != INVALID_HANDLE_VALUE, qPrintable(QString::number(GetLastError())));
  PSID user = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &user,
                                     nullptr, &dacl, nullptr, &security);
  CloseHandle(pipe);
  QCOMPARE(read, DWORD(ERROR_SUCCESS));
  const QString owner_sid = sid_text(user);
  const QStringList entries = entries_of(dacl);
  LocalFree(security);
  QVERIFY(dacl);
  QCOMPARE(owner_sid, current_user_sid());
  QCOMPARE(entries, QStringList{QStringLiteral("allow ") + current_user_sid()});
}

void InstancePipe::unverified_server_data() {
  QTest::addColumn<QString>("server_user");  // as the seam tells it; empty: cannot be told
  QTest::newRow("another user") << QStringLiteral("S-1-5-21-1000-2000-3000-1001");
  QTest::newRow("a user that cannot be told") << QString();
}

// A later start that cannot see the pipe's server run as its own user sends
// it nothing, and runs on its own with its folders.
void InstancePipe::unverified_server() {
  QFETCH(QString, server_user);
  QProcess* owner = start({});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(owner), QStringList{"owner"}, end_guard_ms);
  pretend_process_user_for_tests(server_user);
  SingleInstance later;
  QCOMPARE(later.join({QDir::rootPath() + "Segredos"}), SingleInstance::Role::alone);
  pretend_process_user_for_tests(std::nullopt);

  // The owner got nothing from it: a start of its own user's is the first
  // it hears from.
  const QStringList mine = absolute_folders({QDir::rootPath() + "Docs"});
  QProcess* next = start(mine);
  QTRY_VERIFY_WITH_TIMEOUT(next->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(next), QStringList{"handed"});
  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, 1, arrived), end_guard_ms);
  QCOMPARE(arrived, mine);
}

// A sender that trickles its request a byte at a time is dropped once one
// request's deadline has passed (sending it all would take several times
// as long), and a later start that waited for the pipe meanwhile hands its
// folder over.
void InstancePipe::trickling_sender() {
  QProcess* owner = start({});
  QTRY_COMPARE_WITH_TIMEOUT(probe_lines(owner), QStringList{"owner"}, end_guard_ms);
  const HANDLE pipe = open_pipe(GENERIC_READ | GENERIC_WRITE);
  QVERIFY2(pipe != INVALID_HANDLE_VALUE, qPrintable(QString::number(GetLastError())));
  const QByteArray request =
      encode_instance_request({QDir::rootPath() + "trickled\\" + QString(48, u'x')});
  const QStringList mine = absolute_folders({QDir::rootPath() + "Docs"});
  QProcess* later = start(mine);

  qsizetype sent = 0;
  bool dropped = false;
  const QDeadlineTimer guard(end_guard_ms);
  while (!dropped && sent < request.size() && !guard.hasExpired()) {
    DWORD nbytes = 0;
    if (WriteFile(pipe, request.constData() + sent, 1, &nbytes, nullptr) && nbytes == 1)
      ++sent;
    else
      dropped = true;
    QTest::qWait(trickle_pause_ms);
  }
  CloseHandle(pipe);
  QVERIFY2(dropped,
           qPrintable(QStringLiteral("sent %1 of %2 bytes").arg(sent).arg(request.size())));

  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(probe_lines(later), QStringList{"handed"});
  QStringList arrived;
  QTRY_VERIFY_WITH_TIMEOUT(folders_received(owner, 1, arrived), end_guard_ms);
  QCOMPARE(arrived, mine);
}

QTEST_MAIN(InstancePipe)
#include "tst_instance_pipe.moc"
