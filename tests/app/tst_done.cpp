// The success presentation: the numbers as the user reads them, whatever the
// locale, and "Sim" showing the archive in the file manager.
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <clocale>
#include <memory>

#include "app/pack_app.h"
#include "app/reveal_archive.h"
#include "app/texts.h"
#include "app_test_support.h"

class Done : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void number_formats_data();
  void number_formats();
  void answer_data();
  void answer();
  void folder_opened_where_no_file_manager_answers();
};

void Done::initTestCase() {
  QVERIFY(set_up_suite());
  // A user whose locale writes "1.234,5": the texts must not follow it.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
}

void Done::init() { QVERIFY(open_window()); }

void Done::cleanup() { close_window(); }

void Done::number_formats_data() {
  QTest::addColumn<quint64>("total");
  QTest::addColumn<quint64>("nbytes");
  QTest::addColumn<QString>("mb");
  QTest::newRow("exactly 1048576 bytes") << quint64(12) << quint64(1048576) << "1.0";
  QTest::newRow("1.25 x 1048576: tie to even") << quint64(12) << quint64(1310720) << "1.2";
  QTest::newRow("below 0.05 x 1048576") << quint64(3) << quint64(52428) << "0.0";
  QTest::newRow("no grouping in large numbers")
      << quint64(123456) << quint64(1048576000) << "1000.0";
}

void Done::number_formats() {
  QFETCH(quint64, total);
  QFETCH(quint64, nbytes);
  QFETCH(QString, mb);
  const QString saida = tmp_.filePath("20260315_Docs.zip");
  ModalWatcher watcher;
  app_->_done(saida, total, texts::mb_of(nbytes));
  QCOMPARE(app_->status->text(),
           QStringLiteral("Concluido: %1 ficheiros - %2 MB").arg(QString::number(total), mb));
  QCOMPARE(watcher.seen,
           QStringList{QStringLiteral("question | Tolvane Pack | ZIP criado com sucesso!\n\n%1\n"
                                      "(%2 ficheiros, %3 MB)\n\nAbrir a pasta?")
                           .arg(saida, QString::number(total), mb)});
}

void Done::answer_data() {
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("saida");     // relative to the temp folder unless "rel:"
  QTest::addColumn<QString>("revealed");  // archive expected shown; "" = none
  QTest::newRow("Sim shows the archive") << "Sim"
                                         << "dest/20260315_Docs.zip"
                                         << "dest/20260315_Docs.zip";
  QTest::newRow("Nao shows nothing") << "Nao"
                                     << "dest/20260315_Docs.zip"
                                     << "";
  QTest::newRow("a relative path is shown from the working folder") << "Sim"
                                                                    << "rel:out/20260315_Docs.zip"
                                                                    << "rel:out/20260315_Docs.zip";
}

void Done::answer() {
  QFETCH(QString, reply);
  QFETCH(QString, saida);
  QFETCH(QString, revealed);
  const auto resolve = [this](const QString& path) {
    if (path.startsWith("rel:")) return path.mid(4);
    return tmp_.filePath(path);
  };
  QStringList asked;
  app_->reveal_archive = [&asked](const QString& archive) { asked << archive; };
  ModalWatcher watcher(reply);
  app_->_done(resolve(saida), 1, 0.0);
  QCOMPARE(watcher.seen.size(), 1);
  QStringList expected;
  if (!revealed.isEmpty()) expected << QDir::current().absoluteFilePath(resolve(revealed));
  QCOMPARE(asked, expected);
}

void Done::folder_opened_where_no_file_manager_answers() {
#ifdef _WIN32
  QSKIP("Explorer is always there to select the archive");
#else
  // No session bus, or none of its programs shows items: the folder that
  // holds the archive is opened as before, once.
  UrlCatcher desktop;
  QDesktopServices::setUrlHandler("file", &desktop, "open");
  const QString archive = tmp_.filePath("dest/20260315_Docs.zip");
  reveal_in_file_manager(archive);
  QTRY_COMPARE_WITH_TIMEOUT(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(tmp_.filePath("dest"))},
                            30000);
  QTest::qWait(50);
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(desktop.urls.size(), 1);
#endif
}

QTEST_MAIN(Done)
#include "tst_done.moc"
