// The success presentation: the numbers as the user reads them, whatever the
// locale, and "Sim" showing the archive in the file manager.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <clocale>
#include <memory>
#include <optional>

#include "app/desktop/reveal_archive.h"
#include "app/form/pack_app.h"
#include "app/words/qt_translations.h"
#include "app/words/texts.h"
#include "app_test_support.h"
#include "job/pack_job.h"

// Hands made-up results straight to the job object's _done, so the success box, its details and
// the status line are checked without packing anything. ModalWatcher answers the box and records
// its texts, and _done returns once the box is closed, so the checks can follow at once. The last
// two tests leave the form aside and call the functions that show an archive's folder; a
// UrlCatcher registered for file URLs records what would have been opened. Those lookups finish
// later, so the tests wait for them.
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
  void details_of_what_was_left_out_data();
  void details_of_what_was_left_out();
  void many_left_out_fit_the_screen_data();
  void many_left_out_fit_the_screen();
  void folder_opened_where_no_file_manager_answers();
  void folder_never_opened_with_this_program_data();
  void folder_never_opened_with_this_program();
};

void Done::initTestCase() {
  QVERIFY(set_up_suite());
  // Qt's own texts (the details button) as the program loads them.
  install_qt_translations(*qApp);
  // A user whose locale writes "1.234,5": the texts must not follow it.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // setlocale returns null where the German locale is not installed, and the C library then gets a
  // neutral one. Qt's default stays German either way.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
}

void Done::init() { QVERIFY(open_window()); }

void Done::cleanup() { close_window(); }

void Done::number_formats_data() {
  QTest::addColumn<quint64>("total");
  QTest::addColumn<quint64>("nbytes");
  QTest::addColumn<QString>("mb");
  // The unit is 1048576 bytes, so this is exactly 1; the decimal is shown all the same, with a
  // point and not the German comma.
  QTest::newRow("exactly 1048576 bytes") << quint64(12) << quint64(1048576) << "1.0";
  // 1310720 / 1048576 is exactly 1.25, which binary floating point holds without error. The tie
  // goes to the even digit, giving 1.2 and not 1.3.
  QTest::newRow("1.25 x 1048576: tie to even") << quint64(12) << quint64(1310720) << "1.2";
  // 52428 / 1048576 is just under 0.05, since 0.05 would take 52428.8 bytes, so it rounds down to
  // 0.0.
  QTest::newRow("below 0.05 x 1048576") << quint64(3) << quint64(52428) << "0.0";
  // German grouping would write "123.456" and "1.000,0"; both numbers have to come out without
  // separators.
  QTest::newRow("no grouping in large numbers")
      << quint64(123456) << quint64(1048576000) << "1000.0";
}

void Done::number_formats() {
  QFETCH(quint64, total);
  QFETCH(quint64, nbytes);
  QFETCH(QString, mb);
  const QString saida = tmp_.filePath("20260315_Docs.zip");
  ModalWatcher watcher;
  // The overload that takes plain values: path, file count and size already converted by mb_of. No
  // archive exists at that path.
  app_->jobs()._done(saida, total, texts::mb_of(nbytes));
  QCOMPARE(app_->status->text(),
           QStringLiteral("Concluido: %1 ficheiros - %2 MB").arg(QString::number(total), mb));
  // Comparing the whole list checks the box's kind, title and text, and that only one box was
  // opened.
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
  // The form must pass on an absolute path, since a file manager need not share the program's
  // working folder.
  QTest::newRow("a relative path is shown from the working folder") << "Sim"
                                                                    << "rel:out/20260315_Docs.zip"
                                                                    << "rel:out/20260315_Docs.zip";
}

void Done::answer() {
  QFETCH(QString, reply);
  QFETCH(QString, saida);
  QFETCH(QString, revealed);
  // Takes off the "rel:" mark and leaves the rest relative; other paths are placed under the
  // temporary folder.
  const auto resolve = [this](const QString& path) {
    if (path.startsWith("rel:")) return path.mid(4);
    return tmp_.filePath(path);
  };
  QStringList asked;
  // Stands in for the real function, so that no file manager is started and the request can be
  // compared.
  app_->reveal_archives = [&asked](const QStringList& archives) { asked << archives; };
  ModalWatcher watcher(reply);
  app_->jobs()._done(resolve(saida), 1, 0.0);
  QCOMPARE(watcher.seen.size(), 1);
  QStringList expected;
  // An absolute path comes through unchanged, while "out/20260315_Docs.zip" gets the current
  // folder in front. After "Nao" the list stays empty.
  if (!revealed.isEmpty()) expected << QDir::current().absoluteFilePath(resolve(revealed));
  QCOMPARE(asked, expected);
}

void Done::details_of_what_was_left_out_data() {
  QTest::addColumn<bool>("something_to_say");
  QTest::newRow("folders and files left out, files renamed and changed") << true;
  QTest::newRow("nothing to say: no details") << false;
}

void Done::details_of_what_was_left_out() {
  QFETCH(bool, something_to_say);
  tolvane::PackResult result;
  result.saida = tmp_.filePath("20260315_Docs.zip").toStdString();
  result.total = 6;
  result.added = 6;
  result.archive_nbytes = 1048576;
  QString details;
  if (something_to_say) {
    // Two of the six files are left out, so 4 are added. The two skipped folders are listed apart
    // and do not enter these counts.
    result.added = 4;
    // The system's message and the cause are given separately. The text expected below follows the
    // cause, so "Sharing violation" must not appear in it.
    result.skipped = {
        {"relatorio.docx",
         {tolvane::SkipKind::unreadable, "Sharing violation", tolvane::SystemCause::in_use}},
        {"notas.txt",
         {tolvane::SkipKind::unreadable, "Permission denied",
          tolvane::SystemCause::no_permission}}};
    result.skipped_folders = {
        {"Fotos/privado",
         {tolvane::SkipKind::folder_unreadable, "Permission denied",
          tolvane::SystemCause::no_permission}},
        {"atalho", {tolvane::SkipKind::link_not_followed, "", tolvane::SystemCause::other}}};
    // Each entry holds the original name, what happened and the name in the archive. The two names
    // differ only for the renamed file.
    result.noticed = {{"a:b.txt", tolvane::NoticeKind::renamed, "a_b.txt"},
                      {"base.sqlite", tolvane::NoticeKind::changed_while_read, "base.sqlite"}};
    // The order is fixed: folders, files left out, then files stored with a note. Folders that
    // could not be read end in "/", and so do links that were not followed.
    details =
        "Pastas deixadas de fora, com tudo o que contem:\n"
        "Fotos/privado/ - sem permissao\natalho/ - ligacao nao seguida\n\n"
        "Ficheiros deixados de fora:\n"
        "relatorio.docx - em uso por outro programa\nnotas.txt - sem permissao\n\n"
        "Ficheiros guardados com uma nota:\n"
        "a:b.txt - guardado como a_b.txt\nbase.sqlite - alterado durante a leitura\n";
  }
  // The details button as the user reads it, before and after a press.
  QStringList detail_button;
  ModalWatcher watcher;
  // Runs while the box is open, the only time its buttons can be pressed.
  watcher.on_box = [&detail_button](QMessageBox* box) {
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
      if (!button->text().contains("detalhes", Qt::CaseInsensitive)) continue;
      detail_button << button->text();
      // The click switches the caption at once, so the same button is recorded twice, before and
      // after.
      button->click();
      detail_button << button->text();
    }
  };
  app_->jobs()._done(result);
  // Without anything to say, this is a list with one empty text: the box was shown, but carried no
  // details.
  QCOMPARE(watcher.details, QStringList{details});
  if (!something_to_say) {
    // The button itself must be absent, not merely open an empty panel.
    QCOMPARE(detail_button, QStringList{});
    QCOMPARE(watcher.seen,
             QStringList{QStringLiteral("question | Tolvane Pack | ZIP criado com sucesso!\n\n%1\n"
                                        "(6 ficheiros, 1.0 MB)\n\nAbrir a pasta?")
                             .arg(tmp_.filePath("20260315_Docs.zip"))});
    return;
  }
  QCOMPARE(detail_button, (QStringList{"Mostrar detalhes", "Ocultar detalhes"}));
  // The main text keeps its lines and says that folders were left out.
  QCOMPARE(watcher.seen,
           QStringList{QStringLiteral("question | Tolvane Pack | ZIP criado com sucesso!\n\n%1\n"
                                      "(4 ficheiros, 1.0 MB)\n\n"
                                      "Nao foi possivel incluir 2 ficheiros:\n"
                                      "relatorio.docx\nnotas.txt\n"
                                      "Ficaram de fora 2 pastas.\n\nAbrir a pasta?")
                           .arg(tmp_.filePath("20260315_Docs.zip"))});
  // With files left out, the status gives both numbers, "4 de 6", where a complete archive gives
  // only one.
  QCOMPARE(app_->status->text(), "Concluido: 4 de 6 ficheiros - 1.0 MB");
}

void Done::many_left_out_fit_the_screen_data() {
  QTest::addColumn<int>("name_nchars");  // of each left-out file's name
  QTest::addColumn<bool>("cut");         // fewer names than usual, for the screen
  // Short names, so the usual limit on the names shown applies and not the screen's height.
  QTest::newRow("500 files left out") << 40 << false;
  // Paths deep enough to wrap over many lines each.
  QTest::newRow("deep paths") << 1500 << true;
}

void Done::many_left_out_fit_the_screen() {
  QFETCH(int, name_nchars);
  QFETCH(bool, cut);
  tolvane::PackResult result;
  result.saida = tmp_.filePath("20260315_Docs.zip").toStdString();
  result.total = 1000;
  // 500 added and the 500 skipped below make up the total of 1000.
  result.added = 500;
  result.archive_nbytes = 1048576;
  for (int i = 0; i < 500; ++i) {
    // Starting at 1000 keeps the numbers at four digits, so all the names are equally long.
    // "pasta/1000-" has 11 characters; for 40, adding "sub/" stops at 39, and ".txt" makes 43.
    std::string name = "pasta/" + std::to_string(1000 + i) + "-";
    while (name.size() + 4 < std::size_t(name_nchars)) name += "sub/";
    result.skipped.push_back({name + ".txt",
                              {tolvane::SkipKind::unreadable, "Permission denied",
                               tolvane::SystemCause::no_permission}});
  }
  ModalWatcher watcher;
  QString off;
  watcher.on_box = [&off, name_nchars](QMessageBox* box) {
    // Measured while the box is on screen; an empty answer means that it fits, any other text says
    // what does not.
    off = box_fits_with_details(box);
    // The length is part of the file name, so the second row's picture does not replace the first
    // one's.
    box->grab().save(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/done-left-out-%1-offscreen.png").arg(name_nchars));
  };
  app_->jobs()._done(result);
  // Also guards the indexing below: a failed QCOMPARE leaves the function before seen[0] is read.
  QCOMPARE(watcher.seen.size(), 1);
  QVERIFY2(off.isEmpty(), qPrintable(off));
  // The first names (none when even one does not fit), then "...", and all
  // 500 in the details.
  const QString& text = watcher.seen[0];
  const qsizetype first = text.indexOf("Nao foi possivel incluir 500 ficheiros:\n");
  QVERIFY2(first >= 0 && text.endsWith("\n...\n\nAbrir a pasta?"), qPrintable(text));
  // Each name contains "pasta/" exactly once, as its deeper folders are all "sub/", and the
  // closing question has "pasta?" instead. The count is therefore the number of names shown.
  const int names = int(text.count("pasta/"));
  // With short names the limit is reached exactly. With deep paths there must be fewer, and none
  // at all is accepted.
  QVERIFY2(cut ? names < int(texts::skipped_names_shown) : names == int(texts::skipped_names_shown),
           qPrintable(text));
  // The shortening applies to the main text only: each of the 500 files has its own line with a
  // reason in the details.
  QCOMPARE(watcher.details[0].count(" - sem permissao\n"), 500);
}

void Done::folder_opened_where_no_file_manager_answers() {
#ifdef _WIN32
  QSKIP("Explorer is always there to select the archive");
#else
  // No session bus, or none of its programs shows items: the folder that
  // holds the archive is opened as before, once.
  UrlCatcher desktop;
  // From here on, Qt hands file URLs to the catcher's "open" slot instead of starting a program.
  QDesktopServices::setUrlHandler("file", &desktop, "open");
  const QString archive = tmp_.filePath("dest/20260315_Docs.zip");
  reveal_in_file_manager({archive});
  // The call returns before it is known whether a file manager answers, so the test waits, for up
  // to 30 seconds.
  QTRY_COMPARE_WITH_TIMEOUT(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(tmp_.filePath("dest"))},
                            30000);
  // Gives a second, unwanted opening time to arrive while the catcher is still registered.
  QTest::qWait(50);
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(desktop.urls.size(), 1);
#endif
}

void Done::folder_never_opened_with_this_program_data() {
  // The desktop's folder handlers as a Linux system records them, in a
  // configuration of the test's own: `cache`, the programs that list
  // folders in their desktop entries (mimeinfo.cache, in the order
  // update-desktop-database writes them); `chosen`, the default that a
  // desktop or the user set (mimeapps.list), if any.
  QTest::addColumn<QString>("cache");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<bool>("opened");
  // The macro is a string literal, joined to ".desktop" when compiled: this is the program's own
  // desktop entry.
  const QString self = QStringLiteral(TOLVANE_APP_ID ".desktop");
  // The chosen default outranks the order of the cache, where this program comes first.
  QTest::newRow("a file manager is the default") << self + ";files.desktop;"
                                                 << "files.desktop" << true;
  // With no default set, the order of the cache decides, and the file manager is first.
  QTest::newRow("a file manager, no default set") << "files.desktop;" + self + ";"
                                                  << "" << true;
  // Having no handler at all is no reason to hold back; the folder is kept closed only when the
  // answer would be this program.
  QTest::newRow("nothing opens folders") << ""
                                         << "" << true;
  // No file manager: the only entry that lists folders is the program's,
  // and the desktop takes it for the default.
  QTest::newRow("only this program lists folders") << self + ";"
                                                   << "" << false;
  // A file manager is listed too, but the desktop would still start this program, so nothing may
  // be opened.
  QTest::newRow("this program chosen as the default")
      << "files.desktop;" + self + ";" << self << false;
}

void Done::folder_never_opened_with_this_program() {
#ifdef _WIN32
  QSKIP("Explorer opens folders; the program's verb is never their default");
#else
  QFETCH(QString, cache);
  QFETCH(QString, chosen);
  QFETCH(bool, opened);
  // A missing tool fails the test instead of skipping it, because the rows depend on its answer.
  QVERIFY2(!QStandardPaths::findExecutable("xdg-mime").isEmpty(),
           "xdg-mime is not installed (Debian: xdg-utils)");
  // xdg-mime's own lookup, in folders of this test only, outside any
  // desktop session (which it would ask instead).
  const QDir xdg(test_folder("xdg"));
  QVERIFY(xdg.mkpath("data/applications") && xdg.mkpath("config") && xdg.mkpath("home"));
  // The row without handlers gets no cache file at all, rather than one with an empty entry.
  if (!cache.isEmpty())
    write_file(xdg.filePath("data/applications/mimeinfo.cache"),
               "[MIME Cache]\ninode/directory=" + cache.toUtf8() + "\n");
  // xdg-mime takes a default only from an entry whose program is there.
  for (const QString& id : cache.split(';', Qt::SkipEmptyParts))
    write_file(xdg.filePath("data/applications/" + id),
               "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() +
                   "\nExec=" + QCoreApplication::applicationFilePath().toUtf8() +
                   " %f\nMimeType=inode/directory;\n");
  if (!chosen.isEmpty())
    write_file(xdg.filePath("config/mimeapps.list"),
               "[Default Applications]\ninode/directory=" + chosen.toUtf8() + "\n");
  // xdg-mime inherits these variables. The search paths point to the test's folders, with the
  // empty "home" as the user's own; a null value marks a variable to be removed, so that no
  // desktop session is detected.
  const QList<QPair<QByteArray, QByteArray> > environment{
      {"XDG_DATA_DIRS", xdg.filePath("data").toUtf8()},
      {"XDG_DATA_HOME", xdg.filePath("home").toUtf8()},
      {"XDG_CONFIG_DIRS", xdg.filePath("config").toUtf8()},
      {"XDG_CONFIG_HOME", xdg.filePath("home").toUtf8()},
      {"XDG_CURRENT_DESKTOP", {}},
      {"XDG_SESSION_DESKTOP", {}},
      {"DESKTOP_SESSION", {}},
      {"KDE_FULL_SESSION", {}},
      {"GNOME_DESKTOP_SESSION_ID", {}},
      {"MATE_DESKTOP_SESSION_ID", {}},
      {"DBUS_SESSION_BUS_ADDRESS", {}},
      {"DISPLAY", {}},
  };
  // An empty optional means that the variable was not set, which is different from set but empty;
  // the restore below keeps the two apart.
  QList<QPair<QByteArray, std::optional<QByteArray> > > saved;
  for (const auto& [name, value] : environment) {
    // The old value has to be read before the lines below overwrite it.
    saved.append(
        {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    // Only a null value removes the variable; the paths are never null.
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }

  UrlCatcher desktop;
  QDesktopServices::setUrlHandler("file", &desktop, "open");
  const QString archive = tmp_.filePath("dest/20260315_Docs.zip");
  open_archive_folder(archive);
  // Decided once xdg-mime has answered and its process is gone.
  QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess*>().isEmpty(), 30000);
  QDesktopServices::unsetUrlHandler("file");
  // The environment belongs to the whole process, so it is put back once the lookup no longer
  // needs it.
  for (const auto& [name, value] : saved) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  // Compared after the restore, since a failed QCOMPARE returns at once and would leave the
  // changed variables to later tests. The catcher must hold the archive's folder once, or nothing.
  QCOMPARE(desktop.urls,
           opened ? QList<QUrl>{QUrl::fromLocalFile(tmp_.filePath("dest"))} : QList<QUrl>{});
#endif
}

QTEST_MAIN(Done)
#include "tst_done.moc"
