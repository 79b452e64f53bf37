// The window when the destination fails the job for real: a full disk and a
// read-only file system, each a small tmpfs mounted for the test (root only;
// elsewhere the test says why it skips). The user sees the error dialog with
// the platform's words, the form is idle again, and nothing is left in the
// destination folder.
#include <unistd.h>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>
#include <system_error>

#include "app/form/pack_app.h"
#include "app_test_support.h"

class WindowFaults : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void destination_fails_data();
  void destination_fails();

 private:
  // Mounts a tmpfs at `dir` with `options`; empty on success, else the reason.
  QString mount_tmpfs(const QString& dir, const QString& options);

  QString src_;
  QStringList mounted_;
};

void WindowFaults::initTestCase() {
  if (::geteuid() != 0) QSKIP("mounting a tmpfs needs root");
  QVERIFY(set_up_suite());
  src_ = tmp_.filePath("Docs");
  QVERIFY(QDir().mkpath(src_));
  // Random bytes: no compression saves the small disk.
  write_file(src_ + "/dados.bin", random_bytes(1 << 20));
  make_files(QDir(src_), 3);
}

void WindowFaults::cleanup() {
  for (const QString& dir : std::as_const(mounted_))
    if (QProcess::execute("umount", {dir}) != 0) QProcess::execute("umount", {"-l", dir});
  mounted_.clear();
}

QString WindowFaults::mount_tmpfs(const QString& dir, const QString& options) {
  if (!QDir().mkpath(dir)) return "cannot make " + dir;
  QProcess mount;
  mount.start("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir});
  if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
      mount.exitCode() != 0)
    return "mount " + options + ": " +
           QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
  mounted_ << dir;
  return {};
}

void WindowFaults::destination_fails_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<int>("error");
  QTest::newRow("disk full") << "size=64k,mode=0755" << ENOSPC;
  QTest::newRow("read-only file system") << "size=64k,mode=0755,ro" << EROFS;
}

void WindowFaults::destination_fails() {
  QFETCH(QString, options);
  QFETCH(int, error);
  const QString dest = tmp_.filePath(QString("mnt-%1").arg(error));
  const QString why = mount_tmpfs(dest, options);
  if (!why.isEmpty()) QSKIP(qPrintable("cannot mount here: " + why));

  QWidget root;
  PackApp app(&root);
  app.origem->setText(src_);
  app.destino->setText(dest);
  ModalWatcher watcher;
  app.start();
  QVERIFY(wait_until_idle(app));
  QTest::qWait(20);  // nothing may follow the restore

  const QString head = "critical | Tolvane Pack | Erro ao criar o ZIP:\n" +
                       QString::fromStdString(std::generic_category().message(error));
  QCOMPARE(watcher.seen.size(), 1);
  QVERIFY2(watcher.seen[0].startsWith(head), qPrintable(watcher.seen[0]));
  // The archive the user asked for, by its final name (<date>_Docs.zip in
  // the destination), not the temporary file the job was writing.
  const QRegularExpression named(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(head + ": " + dest + "/") + "[0-9]{8}_Docs\\.zip"));
  QVERIFY2(named.match(watcher.seen[0]).hasMatch(), qPrintable(watcher.seen[0]));
  QVERIFY(!app.jobs().busy);
  QVERIFY(app.btn->isEnabled());
  QCOMPARE(app.btn->text(), QString("Criar ZIP"));
  QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{});
}

QTEST_MAIN(WindowFaults)
#include "tst_window_faults.moc"
