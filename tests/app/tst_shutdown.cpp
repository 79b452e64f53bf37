// Closing the window while a job runs: the program goes on without a crash,
// no post reaches the destroyed window, and the job's temporary archive is
// removed.
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form/pack_app.h"
#include "app_test_support.h"

class Shutdown : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void closing_during_a_job();
  void destroyed_with_posts_still_queued();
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

QTEST_MAIN(Shutdown)
#include "tst_shutdown.moc"
