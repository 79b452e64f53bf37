// Closing the window while a job runs: the program goes on without a crash,
// no post reaches the destroyed window, and the job's temporary archive is
// removed, also when the job does not stop within the program's exit wait
// (a child process plays that program: it ends in the window's destruction).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/form/pack_app.h"
#include "app_test_support.h"
#include "job/pack_seams.h"

namespace {

// The argument that makes this program the child of late_stop_leaves_no_part.
constexpr char late_stop_child_mode[] = "--late-stop-child";

// The child: packs `src` into `dest` through a named temporary archive (as
// on a FAT drive or a share), with the job held in its first write for
// longer than the exit wait, as a sync to a slow drive holds it. Says "held"
// on stdout once it is, waits for a line on stdin, then closes the window as
// main does when the event loop ends; the process ends in there.
int late_stop_child(const QString& src, const QString& dest) {
  tolvane::PackSeams seams;
  seams.named_temp_archive = true;
  std::atomic<bool> held{false};
  seams.write_hook = [&held](std::uint64_t, std::uint8_t*, std::size_t) {
    held = true;
    std::this_thread::sleep_for(std::chrono::minutes(2));
  };
  auto root = std::make_unique<QWidget>();
  auto app = std::make_unique<PackApp>(root.get());
  app->jobs().engine_seams = &seams;
  app->origem->setText(src);
  app->destino->setText(dest);
  root->show();
  app->start();
  if (!QTest::qWaitFor([&held] { return held.load(); }, 60000)) return 3;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 3;
  root->close();
  app.reset();
  return 4;  // the job stopped in time after all: not what this plays
}

}  // namespace

class Shutdown : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void closing_during_a_job();
  void destroyed_with_posts_still_queued();
  void late_stop_leaves_no_part();
};

void Shutdown::initTestCase() { QVERIFY(set_up_suite()); }

void Shutdown::closing_during_a_job() {
  // A job that cannot end by itself while the test runs. (Random data would
  // not serve: it is stored, not compressed, and is packed in a moment.)
  const QString src = tmp_.filePath("Big");
  const QString dest = tmp_.filePath("dest-close");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  const QString error = make_endless_file(src + QStringLiteral("/zeros.bin"));
  QVERIFY2(error.isEmpty(), qPrintable(error));

  auto root = std::make_unique<QWidget>();
  auto app = std::make_unique<PackApp>(root.get());
  root->show();
  app->origem->setText(src);
  app->destino->setText(dest);
  ModalWatcher watcher;
  app->start();
  // The temporary archive is being written.
  QVERIFY(QTest::qWaitFor([&] { return writing_into(dest) || !app->jobs().busy; }, 120000));
  QVERIFY2(app->jobs().busy, "the job ended before the window could be closed");

  root->close();
  app.reset();  // what main does when the event loop ends
  root.reset();
  // The job was stopped, not finished: neither a partial nor a final archive.
  QCOMPARE(file_names(QDir(dest)), QStringList{});
  // Stray posts, if any were let through, would land now.
  QTest::qWait(200);
  QCOMPARE(watcher.seen, QStringList{});
  QCOMPARE(file_names(QDir(dest)), QStringList{});
}

void Shutdown::destroyed_with_posts_still_queued() {
  const QString src = tmp_.filePath("Small");
  const QString dest = tmp_.filePath("dest-queued");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  make_files(QDir(src), 12);
  auto root = std::make_unique<QWidget>();
  auto app = std::make_unique<PackApp>(root.get());
  app->origem->setText(src);
  app->destino->setText(dest);
  app->start();
  QVERIFY(wait_for_worker_holding_ui(*app));
  // Every post of the job is queued and none has run: destroy the window.
  app.reset();
  root.reset();
  ModalWatcher watcher;
  QTest::qWait(100);
  QCOMPARE(watcher.seen, QStringList{});
  QCOMPARE(file_names(QDir(dest)).size(), 1);  // the finished archive stays
}

// A job that has not stopped when the program's exit wait is over, its
// temporary archive named "<archive>.part": the program ends all the same,
// and the ".part" does not outlive it.
void Shutdown::late_stop_leaves_no_part() {
  const QString src = tmp_.filePath("Late");
  const QString dest = tmp_.filePath("dest-late");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  make_files(QDir(src), 3);
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(late_stop_child_mode), src, dest});
  QVERIFY(child.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(child.peek(16).startsWith("held") || child.state() != QProcess::Running,
                           60000);
  QVERIFY2(child.peek(16).startsWith("held"), "the child's job was never held");
  QCOMPARE(QDir(dest).entryList({"*.part"}, QDir::Files).size(), 1);

  child.write("close\n");
  QVERIFY(child.waitForFinished(60000));
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QVERIFY2(child.exitCode() != 4, "the job stopped within the exit wait");
  QCOMPARE(file_names(QDir(dest)), QStringList{});
}

// QTEST_MAIN, with the child's mode in front.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  const QStringList arguments = application.arguments();
  if (arguments.size() == 4 && arguments[1] == QLatin1String(late_stop_child_mode))
    return late_stop_child(arguments[2], arguments[3]);
  Shutdown suite;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&suite, argc, argv);
}

#include "tst_shutdown.moc"
