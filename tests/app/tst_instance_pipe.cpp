// The hand-over between two starts through the channel of the platform the
// suite is built for (on Windows, the named pipe): this process owns the
// session and a probe that joins as the program does (instance_probe.cpp)
// hands it folders; probes started in the same instant elect one owner; and
// a start after the owner was killed becomes the owner.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/instance/folder_arguments.h"
#include "app/instance/single_instance.h"
#include "probe_output.h"

namespace {

// Guards against a hang only: a start that hands over ends in milliseconds
// (Wine starts a process in about a second).
constexpr int end_guard_ms = 30000;

}  // namespace

class InstancePipe : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void hand_over_data();
  void hand_over();
  void same_instant();
  void owner_killed();

 private:
  QProcess* start(const QStringList& arguments);
  std::vector<std::unique_ptr<QProcess>> probes_;
};

void InstancePipe::cleanup() {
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
  const QString base = QDir::rootPath();
  QTest::newRow("one folder") << QStringList{base + "Docs"};
  QTest::newRow("several, spaces and accents") << QStringList{
      base + "Relatorios 2025", base + QStringLiteral("Férias"), base + QStringLiteral("数据")};
  QTest::newRow("none") << QStringList{};
}

void InstancePipe::hand_over() {
  QFETCH(QStringList, folders);
  SingleInstance owner;
  QCOMPARE(owner.join({}), SingleInstance::Role::owner);
  QList<QStringList> arrivals;
  connect(&owner, &SingleInstance::arrived, this,
          [&](const QStringList& more) { arrivals << more; });
  QProcess* later = start(folders);
  QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, end_guard_ms);
  QCOMPARE(later->exitCode(), 0);
  QCOMPARE(probe_lines(later), QStringList{"handed"});
  QTRY_COMPARE(arrivals, QList<QStringList>{absolute_folders(folders)});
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

QTEST_MAIN(InstancePipe)
#include "tst_instance_pipe.moc"
