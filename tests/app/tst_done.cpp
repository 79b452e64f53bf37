// The success presentation: the numbers as the user reads them, whatever the
// locale, and "Sim" opening the folder that holds the archive.
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <clocale>
#include <memory>

#include "app/texts.h"
#include "app/pack_app.h"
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
  QTest::newRow("no grouping in large numbers") << quint64(123456) << quint64(1048576000) << "1000.0";
}

void Done::number_formats() {
  QFETCH(quint64, total);
  QFETCH(quint64, nbytes);
  QFETCH(QString, mb);
  const QString saida = tmp_.filePath("20260315_Docs.zip");
  ModalWatcher watcher;
  app_->_done(saida, total, texts::mb_of(nbytes));
  QCOMPARE(app_->status->text(), QStringLiteral("Concluido: %1 ficheiros - %2 MB")
                                     .arg(QString::number(total), mb));
  QCOMPARE(watcher.seen,
           QStringList{QStringLiteral("question | Tolvane Pack | ZIP criado com sucesso!\n\n%1\n"
                                      "(%2 ficheiros, %3 MB)\n\nAbrir a pasta?")
                           .arg(saida, QString::number(total), mb)});
}

void Done::answer_data() {
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("saida");   // relative to the temp folder unless "rel:"
  QTest::addColumn<QString>("opened");  // folder expected opened; "" = none
  QTest::newRow("Sim opens the folder") << "Sim" << "dest/20260315_Docs.zip" << "dest";
  QTest::newRow("Nao opens nothing") << "Nao" << "dest/20260315_Docs.zip" << "";
  QTest::newRow("a relative path opens from the working folder")
      << "Sim" << "rel:out/20260315_Docs.zip" << "rel:out";
}

void Done::answer() {
  QFETCH(QString, reply);
  QFETCH(QString, saida);
  QFETCH(QString, opened);
  const auto resolve = [this](const QString& path) {
    if (path.startsWith("rel:")) return path.mid(4);
    return tmp_.filePath(path);
  };
  UrlCatcher file_manager;
  QDesktopServices::setUrlHandler("file", &file_manager, "open");
  ModalWatcher watcher(reply);
  app_->_done(resolve(saida), 1, 0.0);
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(watcher.seen.size(), 1);
  QList<QUrl> expected;
  if (!opened.isEmpty())
    expected << QUrl::fromLocalFile(QDir::current().absoluteFilePath(resolve(opened)));
  QCOMPARE(file_manager.urls, expected);
}

QTEST_MAIN(Done)
#include "tst_done.moc"
