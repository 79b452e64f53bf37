// The rule by which the program knows it runs from its packaged form: on
// Windows, an executable whose own folder holds the file "ornelle.ico"; on
// other platforms, an executable in <prefix>/bin whose
// <prefix>/share/tolvane-pack holds it. Each case lays out a small tree in a
// temporary folder, copies the probe executable into it and runs it there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString probe_built = QStringLiteral(TOLVANE_PROBE_PATH);
const QString probe_name = QFileInfo(probe_built).fileName();

// Runs the probe at exe_path and returns what it printed.
QString run_probe(const QString& exe_path) {
  QProcess proc;
  proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc.start(exe_path, {});
  if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit ||
      proc.exitCode() != 0)
    return QStringLiteral("probe failed: ") + proc.errorString();
  return QString::fromUtf8(proc.readAllStandardOutput());
}

bool make_file(const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write("ico") == 3;
}

}  // namespace

class tst_packaged_form : public QObject {
  Q_OBJECT

 private slots:
  void build_tree_is_not_packaged();
  void layouts_data();
  void layouts();
};

void tst_packaged_form::build_tree_is_not_packaged() {
  QCOMPARE(run_probe(probe_built), QStringLiteral("none"));
}

void tst_packaged_form::layouts_data() {
  // prefix: the install prefix inside the temporary folder; exe_dir: where
  // the executable goes, relative to the prefix; files / dirs: what else the
  // tree holds; expected: the icon path relative to the prefix, or "" when
  // the rule must answer nothing.
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("exe_dir");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("dirs");
  QTest::addColumn<QString>("expected");

#ifdef _WIN32
  // The installer's and the portable ZIP's layout: the exe at the top of
  // the program's folder, the icon beside it.
  const QString exe_dir = QStringLiteral(".");
  const QString ico = QStringLiteral("ornelle.ico");
  const QString other_layout = QStringLiteral("share/tolvane-pack/ornelle.ico");
  const QString prefix = QStringLiteral("Program Files/Tolvane Pack");
#else
  const QString exe_dir = QStringLiteral("bin");
  const QString ico = QStringLiteral("share/tolvane-pack/ornelle.ico");
  const QString other_layout = QStringLiteral("bin/ornelle.ico");
  const QString prefix = QStringLiteral("usr");
#endif
  QTest::newRow("installed") << prefix << exe_dir << QStringList{ico} << QStringList{} << ico;
  // Spaces and letters beyond ASCII in the prefix, as under
  // C:\Program Files or a user's own folder.
  QTest::newRow("prefix with spaces and accents")
      << QString::fromUtf8("Programas \u00e0 m\u00e3o/Tolvane Pack") << exe_dir << QStringList{ico}
      << QStringList{} << ico;
  QTest::newRow("no icon") << prefix << exe_dir << QStringList{} << QStringList{} << "";
  QTest::newRow("resource folder without the icon")
      << prefix << exe_dir << QStringList{QFileInfo(ico).path() + "/other.png"} << QStringList{}
      << "";
  QTest::newRow("icon name taken by a folder")
      << prefix << exe_dir << QStringList{} << QStringList{ico} << "";
  // The other platform's place for it does not count.
  QTest::newRow("icon where the other platform keeps it")
      << prefix << exe_dir << QStringList{other_layout} << QStringList{} << "";
  QTest::newRow("icon in a differently named folder")
      << prefix << exe_dir << QStringList{"share/tolvane/ornelle.ico"} << QStringList{} << "";
  // The folder is found from the executable's own folder, not from the
  // prefix: an executable one level deeper sees nothing.
  QTest::newRow("executable one level deeper")
      << prefix << exe_dir + "/sub" << QStringList{ico} << QStringList{} << "";
}

void tst_packaged_form::layouts() {
  QFETCH(QString, prefix);
  QFETCH(QString, exe_dir);
  QFETCH(QStringList, files);
  QFETCH(QStringList, dirs);
  QFETCH(QString, expected);

  QTemporaryDir tmp;
  QVERIFY(tmp.isValid());
  // The program sees its own folder through resolved links (on Linux,
  // /proc/self/exe), so the tree is laid under the resolved temporary path.
  const QString base = QFileInfo(tmp.path()).canonicalFilePath();
  const QDir root(QDir(base).filePath(prefix));
  for (const QString& f : files) QVERIFY2(make_file(root.filePath(f)), qPrintable(f));
  for (const QString& d : dirs) QVERIFY2(QDir().mkpath(root.filePath(d)), qPrintable(d));

  QVERIFY(QDir().mkpath(root.filePath(exe_dir)));
  const QString exe = QDir(root.filePath(exe_dir)).filePath(probe_name);
  QVERIFY2(QFile::copy(probe_built, exe), qPrintable(exe));
  QFile(exe).setPermissions(QFile(probe_built).permissions());

  const QString want = expected.isEmpty()
                           ? QStringLiteral("none")
                           : QStringLiteral("icon:") + QDir::cleanPath(root.filePath(expected));
  QCOMPARE(run_probe(exe), want);
}

QTEST_GUILESS_MAIN(tst_packaged_form)
#include "tst_packaged_form.moc"
