// The computer kept awake while a job runs: the window holds its keep-awake
// from the job's start and releases it when the job has ended, whether it
// succeeded, failed or was cancelled, and never before. A recorder stands
// in for the platform's own (keep_awake.h), which tst_keep_awake_dbus tries
// against a session bus.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/desktop/keep_awake.h"
#include "app/form/pack_app.h"
#include "app_test_support.h"

namespace {

// Logs each hold and release that changes what the system is asked (a
// second hold, or a release when not held, does nothing), with whether a
// job was running then.
class RecordingKeepAwake final : public KeepAwake {
 public:
  RecordingKeepAwake(const JobTracker& jobs, QStringList& log) : jobs_(jobs), log_(log) {}
  void hold() override {
    if (held) return;
    held = true;
    log_ << QString("hold, job %1").arg(jobs_.busy ? "running" : "ended");
  }
  void release() override {
    if (!held) return;
    held = false;
    log_ << QString("release, job %1").arg(jobs_.busy ? "running" : "ended");
  }
  bool held = false;

 private:
  const JobTracker& jobs_;
  QStringList& log_;
};

}  // namespace

class KeepAwakeSuite : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(set_up_suite()); }
  void init();
  void cleanup() { close_window(); }
  void held_for_the_whole_job_data();
  void held_for_the_whole_job();
  void held_from_a_queues_first_job_to_its_last();

 private:
  QString dest_;
  QStringList log_;
  RecordingKeepAwake* awake_ = nullptr;  // owned by the window
};

void KeepAwakeSuite::init() {
  QVERIFY(open_window());
  dest_ = test_folder("dest");
  app_->destino->setText(dest_);
  log_.clear();
  auto awake = std::make_unique<RecordingKeepAwake>(app_->jobs(), log_);
  awake_ = awake.get();
  app_->jobs().keep_awake = std::move(awake);
}

void KeepAwakeSuite::held_for_the_whole_job_data() {
  QTest::addColumn<QString>("outcome");
  QTest::newRow("success") << "success";
  // The dated name grows past what a file name may hold: the archive
  // cannot be created.
  QTest::newRow("failure") << "failure";
  QTest::newRow("cancel") << "cancel";
}

void KeepAwakeSuite::held_for_the_whole_job() {
  QFETCH(QString, outcome);
  QString src = test_folder("src");
  if (outcome == "failure") {
    src += "/" + QString(247, 'x');
    QVERIFY(QDir().mkpath(src));
  }
  make_files(QDir(src), 3);
  if (outcome == "cancel") {
    const QString error = make_endless_file(QDir(src).filePath("zeros.bin"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }
  app_->origem->setText(QDir::toNativeSeparators(src));
  ModalWatcher watcher;  // answers the outcome's dialog
  app_->start();
  QVERIFY(app_->jobs().busy);
  QCOMPARE(log_, QStringList{"hold, job running"});
  if (outcome == "cancel") {
    QVERIFY(QTest::qWaitFor([this] { return writing_into(dest_); }, 120000));
    QVERIFY2(awake_->held, "released while the job runs");
    app_->cancel();
  }
  QVERIFY(wait_until_idle(*app_));
  QCOMPARE(log_, (QStringList{"hold, job running", "release, job ended"}));
  QVERIFY(!awake_->held);
}

void KeepAwakeSuite::held_from_a_queues_first_job_to_its_last() {
  // Two folders handed over at once: the computer may not sleep between
  // the two jobs, and is let go once, when the last has ended (before the
  // summary waits for its answer).
  QStringList folders;
  for (const QString& name : {QStringLiteral("Alfa"), QStringLiteral("Beta")}) {
    folders << test_folder(name);
    make_files(QDir(folders.back()), 2);
  }
  ModalWatcher watcher;  // answers the summary
  app_->enqueue_folders(folders);
  QVERIFY(wait_until_idle(*app_));
  QCOMPARE(log_, (QStringList{"hold, job running", "release, job ended"}));
  QVERIFY(!awake_->held);
}

QTEST_MAIN(KeepAwakeSuite)
#include "tst_keep_awake.moc"
