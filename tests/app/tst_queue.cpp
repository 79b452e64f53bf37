// Several folders in one window: they are packed one after another in the
// order they arrived, a folder that arrives or is dropped while a job runs
// waits its turn (also behind an outcome's dialog, until it is answered), a
// failure does not stop the queue, one summary ends it, "Cancelar" stops
// the job in hand and empties the queue, leaving nothing half-made, and
// closing the window while folders wait, or before the outcomes of a queue
// have been shown, asks once. A long queue's summary fits the screen,
// buttons included.
//
// Where timing matters the queue holds a job that cannot end by itself
// while a test runs (make_endless_file's 256 GiB of zeros); each test stops
// it itself.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "app/form/pack_app.h"
#include "app/words/qt_translations.h"
#include "app/words/texts.h"
#include "app_test_support.h"

class Queue : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void order_and_summary();
  void one_job_at_a_time_and_cancel_empties_the_queue_data();
  void one_job_at_a_time_and_cancel_empties_the_queue();
  void cancel_after_an_archive();
  void a_failure_does_not_stop_the_queue_data();
  void a_failure_does_not_stop_the_queue();
  void dropped_folder_joins_the_queue();
  void summary_details();
  void long_summary_fits_the_screen_data();
  void long_summary_fits_the_screen();
  void closing_during_a_queue_asks_data();
  void closing_during_a_queue_asks();
  void folder_handed_over_during_an_outcome_waits_for_the_answer();

 private:
  // A folder <tmp>/<name> holding `files` small files.
  QString folder(const QString& name, int files);
  // Waits until the job of `name` is writing its temporary archive.
  bool writing(const QString& name);
  // The archive made of folder `name` in the destination, or "".
  QString archive_of(const QString& name) const;

  QString longo_, dest_;
};

void Queue::initTestCase() {
  QVERIFY(set_up_suite());
  // Qt's own texts (the details button) as the program loads them.
  install_qt_translations(*qApp);
  longo_ = QDir::toNativeSeparators(tmp_.filePath("Longo"));
  QDir().mkpath(longo_);
  make_files(QDir(longo_), 6);
  const QString error = make_endless_file(QDir(longo_).filePath("zeros.bin"));
  QVERIFY2(error.isEmpty(), qPrintable(error));
}

void Queue::init() {
  dest_ = test_folder("dest");
  QVERIFY(open_window(true));
  app_->destino->setText(dest_);
}

void Queue::cleanup() { close_window(); }

QString Queue::folder(const QString& name, int files) {
  const QString path = QDir::toNativeSeparators(tmp_.filePath(name));
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  make_files(QDir(path), files);
  return path;
}

bool Queue::writing(const QString& name) {
  // The archive may have no name while it is written: the status line says
  // whose job it is (a queue's begins with its folder's name, a lone job's
  // names none). The limit only guards against a hang: an earlier job's
  // flush to disk can take long on a machine writing gigabytes beside it.
  // Between two jobs of a queue `busy` is down for a moment; the queue has
  // ended only once the start button is back, as in wait_until_idle.
  const auto its_job = [this, name] {
    const QString status = app_->status->text();
    return status.startsWith(name + ":") || !status.contains(':');
  };
  const auto queue_ended = [this] { return !app_->jobs().busy && app_->btn->isEnabled(); };
  return QTest::qWaitFor(
             [&] {
               return (its_job() && writing_into(dest_, "*_" + name + ".zip*.part")) ||
                      queue_ended();
             },
             120000) &&
         !queue_ended();
}

QString Queue::archive_of(const QString& name) const {
  const QStringList found = QDir(dest_).entryList({"*_" + name + ".zip"}, QDir::Files);
  return found.size() == 1 ? QDir::toNativeSeparators(QDir(dest_).filePath(found[0])) : QString();
}

void Queue::order_and_summary() {
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2), gama = folder("Gama", 1);
  QStringList revealed;
  app_->reveal_archives = [&revealed](const QStringList& archives) { revealed << archives; };
  app_->origem->setText("typed by the user");
  ModalWatcher watcher("Sim");
  app_->enqueue_folders({alfa, beta});
  QVERIFY(app_->jobs().busy);
  QCOMPARE(app_->btn->text(), "A criar...");
  // Arrives while the first job is in hand: it goes last.
  app_->enqueue_folders({gama});
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QTest::qWait(50);
  QCOMPARE(watcher.seen.size(), 1);  // no question before the end

  const QStringList archives{archive_of("Alfa"), archive_of("Beta"), archive_of("Gama")};
  for (const QString& archive : archives) QVERIFY(!archive.isEmpty());
  QCOMPARE(file_names(QDir(dest_)).size(), 3);
  const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  QCOMPARE(watcher.seen[0],
           QStringLiteral("question | Tolvane Pack | Arquivos criados: 3 de 3 pastas.\n\n"
                          "%1 (3 ficheiros, 0.0 MB)\n%2 (2 ficheiros, 0.0 MB)\n"
                          "%3 (1 ficheiros, 0.0 MB)\nGuardados em %4\n\nAbrir a pasta?")
               .arg(name(archives[0]), name(archives[1]), name(archives[2]),
                    QDir::toNativeSeparators(QDir(dest_).absolutePath())));
  QCOMPARE(watcher.details, QStringList{""});
  QCOMPARE(app_->status->text(), "Concluido: 3 de 3 pastas arquivadas - 0.0 MB");
  // "Sim" shows all of them, in the order they were made.
  QStringList expected;
  for (const QString& archive : archives) expected << QFileInfo(archive).absoluteFilePath();
  QCOMPARE(revealed, expected);
  // The field the user typed in is the user's.
  QCOMPARE(app_->origem->text(), "typed by the user");
  // Idle again: the start button starts a job of its own.
  QCOMPARE(app_->btn->text(), "Criar ZIP");
  QVERIFY(!app_->cancel_btn->isVisible());
}

void Queue::one_job_at_a_time_and_cancel_empties_the_queue_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Escape") << "escape";
  QTest::newRow("Cancelar") << "click";
}

void Queue::one_job_at_a_time_and_cancel_empties_the_queue() {
  QFETCH(QString, how);
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2);
  ModalWatcher watcher;
  app_->enqueue_folders({longo_, alfa, beta});
  QVERIFY2(writing("Longo"), "the first job ended by itself");
  // Only the first folder's job runs; the others wait, and the status line
  // says so.
  QTest::qWait(200);
  QVERIFY(file_names(QDir(dest_)).size() <= 1);  // its .part, where it has one
  QVERIFY(archive_of("Alfa").isEmpty() && archive_of("Beta").isEmpty());
  const QRegularExpression waiting(
      QStringLiteral("^Longo: (a contar ficheiros\\.\\.\\.( \\d+ encontrados)?|\\d/7 "
                     "ficheiros\\.\\.\\.) \\((cerca de [^;]*; )?"
                     "mais 2 pastas em espera\\)$"));
  QVERIFY2(waiting.match(app_->status->text()).hasMatch(), qPrintable(app_->status->text()));

  if (how == "escape")
    QTest::keyClick(app_.get(), Qt::Key_Escape);
  else
    QTest::mouseClick(app_->cancel_btn, Qt::LeftButton);
  QVERIFY(wait_until_idle(*app_));
  // The queue is gone with the job: nothing was made, nothing is left, no
  // summary interrupts.
  QTest::qWait(300);
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
  QCOMPARE(watcher.seen, QStringList{});
  QCOMPARE(app_->status->text(), "Cancelado: nenhum arquivo foi criado.");
  QVERIFY(!app_->jobs().busy);
  QCOMPARE(app_->btn->text(), "Criar ZIP");
}

void Queue::cancel_after_an_archive() {
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2);
  ModalWatcher watcher;
  // The summary as it looks, for a person to see.
  watcher.on_box = [](QMessageBox* box) {
    box->grab().save(QCoreApplication::applicationDirPath() + "/queue-summary-offscreen.png");
  };
  app_->enqueue_folders({alfa, longo_, beta});
  QVERIFY2(writing("Longo"), "the second job ended by itself");
  QVERIFY(!archive_of("Alfa").isEmpty());
  QTest::keyClick(app_.get(), Qt::Key_Escape);
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);
  // The archive made before stays, and the summary says what became of
  // each folder.
  QCOMPARE(file_names(QDir(dest_)), QStringList{QFileInfo(archive_of("Alfa")).fileName()});
  QCOMPARE(watcher.seen[0],
           QStringLiteral("question | Tolvane Pack | Arquivos criados: 1 de 3 pastas.\n\n"
                          "%1 (3 ficheiros, 0.0 MB)\nGuardados em %2\n\n"
                          "Sem arquivo:\nLongo - cancelada\nBeta - nao iniciada (cancelado)\n\n"
                          "Abrir a pasta?")
               .arg(QFileInfo(archive_of("Alfa")).fileName(),
                    QDir::toNativeSeparators(QDir(dest_).absolutePath())));
  QCOMPARE(app_->status->text(), "Cancelado: 1 de 3 pastas arquivadas - 0.0 MB");
}

void Queue::a_failure_does_not_stop_the_queue_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<QString>("line");  // the summary's line for it; "*": the
                                      // platform's words follow
  QTest::newRow("not a folder") << "file"
                                << "Falha - nao e uma pasta";
  QTest::newRow("a missing folder") << "missing"
                                    << "Falha - nao e uma pasta";
  QTest::newRow("an empty folder") << "empty"
                                   << "Falha - a pasta nao tem ficheiros";
  // The dated name grows past what a file name may hold.
  QTest::newRow("the archive cannot be created") << "long-name"
                                                 << "<long> - *";
#ifdef Q_OS_UNIX
  QTest::newRow("no file can be read") << "fifo-only"
                                       << "Falha - Nenhum ficheiro pode ser lido.";
#endif
}

void Queue::a_failure_does_not_stop_the_queue() {
  QFETCH(QString, fixture);
  QFETCH(QString, line);
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2);
  QString failing = QDir::toNativeSeparators(tmp_.filePath("Falha"));
  QDir(failing).removeRecursively();
  QFile::remove(failing);
  const QString long_name(247, 'x');
  if (fixture == "file") {
    write_file(failing, "not a folder");
  } else if (fixture == "empty") {
    QDir().mkpath(failing + "/sub");
  } else if (fixture == "long-name") {
    failing = QDir::toNativeSeparators(tmp_.filePath(long_name));
    QDir().mkpath(failing);
    make_files(QDir(failing), 1);
  } else if (fixture == "fifo-only") {
#ifdef Q_OS_UNIX
    QDir().mkpath(failing);
    QVERIFY(::mkfifo(QFile::encodeName(failing + "/pipe").constData(), 0600) == 0);
#endif
  }
  ModalWatcher watcher;
  app_->enqueue_folders({alfa, failing, beta});
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY(!archive_of("Alfa").isEmpty());
  QVERIFY(!archive_of("Beta").isEmpty());
  QCOMPARE(file_names(QDir(dest_)).size(), 2);

  const QStringList lines = watcher.seen[0].split('\n');
  const QStringList head{"question | Tolvane Pack | Arquivos criados: 2 de 3 pastas.",
                         "",
                         QFileInfo(archive_of("Alfa")).fileName() + " (3 ficheiros, 0.0 MB)",
                         QFileInfo(archive_of("Beta")).fileName() + " (2 ficheiros, 0.0 MB)",
                         "Guardados em " + QDir::toNativeSeparators(QDir(dest_).absolutePath()),
                         "",
                         "Sem arquivo:"};
  QCOMPARE(lines.mid(0, head.size()), head);
  QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"", "Abrir a pasta?"}));
  QCOMPARE(lines.size(), head.size() + 3);
  const QString got = lines[head.size()];
  QString wanted = line;
  wanted.replace("<long>", long_name);
  if (wanted.endsWith('*'))
    QVERIFY2(got.startsWith(wanted.chopped(1)) && got.size() > wanted.size(), qPrintable(got));
  else
    QCOMPARE(got, wanted);
  QCOMPARE(app_->status->text(), "Concluido: 2 de 3 pastas arquivadas - 0.0 MB");
}

void Queue::dropped_folder_joins_the_queue() {
  const QString alfa = folder("Alfa", 3);
  app_->origem->setText(longo_);
  ModalWatcher watcher;
  app_->start();
  QVERIFY2(writing("Longo"), "the job ended by itself");

  // Dropped on the status line (not on the destination field) while the
  // job runs: it waits its turn, and the field keeps the running job's
  // folder.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(alfa)});
  const QPoint on_status = app_->status->mapTo(app_.get(), QPoint(5, 5));
  QDragEnterEvent enter(on_status, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(on_status), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app_.get(), &drop);
  QVERIFY(drop.isAccepted());
  QCOMPARE(app_->origem->text(), longo_);
  QVERIFY2(app_->status->text().startsWith("Longo: ") &&
               app_->status->text().endsWith("mais 1 pasta em espera)"),
           qPrintable(app_->status->text()));
  QTest::qWait(200);
  QVERIFY(archive_of("Alfa").isEmpty());

  QTest::keyClick(app_.get(), Qt::Key_Escape);
  QVERIFY(wait_until_idle(*app_));
  QTest::qWait(300);
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
  QCOMPARE(watcher.seen, QStringList{});
  QCOMPARE(app_->status->text(), "Cancelado: nenhum arquivo foi criado.");
}

void Queue::summary_details() {
#ifndef Q_OS_UNIX
  QSKIP("a FIFO is what the listing names without opening it");
#else
  // A file the job leaves out is named in the summary's details, under its
  // archive, with the reason.
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2);
  QVERIFY(::mkfifo(QFile::encodeName(alfa + "/canal").constData(), 0600) == 0);
  ModalWatcher watcher;
  QStringList detail_button;
  watcher.on_box = [&detail_button](QMessageBox* box) {
    for (QPushButton* button : box->findChildren<QPushButton*>())
      if (button->text() == "Mostrar detalhes") {
        button->click();
        detail_button << button->text();
      }
    box->grab().save(QCoreApplication::applicationDirPath() + "/queue-details-offscreen.png");
  };
  app_->enqueue_folders({alfa, beta});
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QCOMPARE(detail_button, QStringList{"Ocultar detalhes"});
  QCOMPARE(watcher.details, QStringList{"== " + QFileInfo(archive_of("Alfa")).fileName() +
                                        " (Alfa)\nFicheiros deixados de fora:\n"
                                        "canal - nao e um ficheiro comum\n"});
  QVERIFY2(watcher.seen[0].contains("\n\nNao foi possivel incluir 1 ficheiros.\n\nAbrir a pasta?"),
           qPrintable(watcher.seen[0]));
  QVERIFY2(watcher.seen[0].contains(QFileInfo(archive_of("Alfa")).fileName() +
                                    " (3 de 4 ficheiros, 0.0 MB)"),
           qPrintable(watcher.seen[0]));
#endif
}

void Queue::long_summary_fits_the_screen_data() {
  QTest::addColumn<int>("name_nchars");  // of each folder's name
  QTest::addColumn<int>("total");        // folders given
  QTest::addColumn<int>("folders");      // of them that exist; the rest are not folders
  // As many as Explorer hands over at once: the summary lists its first ten.
  QTest::newRow("60 folders") << 3 << 60 << 60;
  // Names that wrap in the dialog, and a long list of failures too: fewer
  // lines still, for the dialog to fit.
  QTest::newRow("60 long names, 48 not folders") << 150 << 60 << 12;
  // Lists no longer than ten, cut only for the screen: the details appear.
  QTest::newRow("20 long names, 10 not folders") << 150 << 20 << 10;
}

void Queue::long_summary_fits_the_screen() {
  QFETCH(int, name_nchars);
  QFETCH(int, total);
  QFETCH(int, folders);
  QStringList given;
  for (int i = 1; i <= total; ++i) {
    const QString name = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')) +
                         QString(name_nchars - 3, QLatin1Char('x'));
    given << (i <= folders ? folder(name, 1)
                           : QDir::toNativeSeparators(tmp_.filePath("missing-" + name)));
  }
  const QString shot =
      QCoreApplication::applicationDirPath() +
      QStringLiteral("/queue-summary-%1-of-%2-offscreen.png").arg(folders).arg(total);
  ModalWatcher watcher;
  QString off;
  watcher.on_box = [&off, &shot](QMessageBox* box) {
    off = box_fits_with_details(box);
    box->grab().save(shot);
  };
  app_->enqueue_folders(given);
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY2(off.isEmpty(), qPrintable(off));
  const QString& text = watcher.seen[0];
  QVERIFY2(text.startsWith(QStringLiteral("question | Tolvane Pack | Arquivos criados: %1 de %2 "
                                          "pastas.\n\n")
                               .arg(folders)
                               .arg(total)),
           qPrintable(text));
  QVERIFY2(text.endsWith("\n\nAbrir a pasta?"), qPrintable(text));

  // The archives the question lists, then how many more; the details list
  // them all, in the order they were made.
  const QStringList made = file_names(QDir(dest_));
  QCOMPARE(made.size(), folders);
  QStringList lines;
  for (const QString& name : made) lines << name + " (1 ficheiros, 0.0 MB)";
  const QRegularExpression more("\n\\.\\.\\. e mais (\\d+) \\(lista completa nos detalhes\\)\n");
  const QRegularExpressionMatch archives_more = more.match(text);
  QVERIFY2(archives_more.hasMatch(), qPrintable(text));
  const int listed = folders - archives_more.captured(1).toInt();
  QVERIFY2(listed >= 1 && listed <= int(texts::summary_lines_shown), qPrintable(text));
  QVERIFY2(text.contains("\n\n" + lines.mid(0, listed).join("\n") + archives_more.captured(0)),
           qPrintable(text));
  QVERIFY2(watcher.details[0].startsWith("Arquivos criados:\n" + lines.join("\n") + "\n"),
           qPrintable(watcher.details[0]));
  if (folders == total) {
    QCOMPARE(listed, int(texts::summary_lines_shown));
    QCOMPARE(watcher.details[0], "Arquivos criados:\n" + lines.join("\n") + "\n");
    return;
  }
  // The folders without an archive: as many lines as the archives, the
  // rest in the details.
  QVERIFY2(listed < int(texts::summary_lines_shown), "no line was cut to fit the screen");
  const QRegularExpressionMatch missing_more = more.match(text, archives_more.capturedEnd());
  QVERIFY2(missing_more.hasMatch(), qPrintable(text));
  QCOMPARE(missing_more.captured(1).toInt(), total - folders - listed);
  QVERIFY2(watcher.details[0].contains("\n\nSem arquivo:\n"), qPrintable(watcher.details[0]));
  QCOMPARE(watcher.details[0].count(" - nao e uma pasta\n"), total - folders);
}

void Queue::closing_during_a_queue_asks_data() {
  QTest::addColumn<QString>("before");  // what comes before Longo's job: "", "fails", "packed"
  QTest::addColumn<int>("after");       // folders waiting behind it
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("question");
  const QString waiting_two =
      "2 pastas ainda esperam a sua vez e nao serao arquivadas se fechar agora.\n\n"
      "Fechar mesmo assim?";
  QTest::newRow("folders wait: Nao keeps the window and the queue")
      << "" << 2 << "Nao" << waiting_two;
  QTest::newRow("folders wait: Sim closes and drops them") << "" << 2 << "Sim" << waiting_two;
  // Two folders, the first fails: its failure would never be seen.
  const QString failure_unseen =
      "Arquivos criados ate agora: 0 de 1 pastas.\nSem arquivo:\nFalha - nao e uma pasta\n\n"
      "A pasta Longo esta a ser arquivada e sera interrompida se fechar agora.\n\n"
      "Fechar mesmo assim?";
  QTest::newRow("a failure unseen: Nao keeps the window")
      << "fails" << 0 << "Nao" << failure_unseen;
  QTest::newRow("a failure unseen: Sim closes") << "fails" << 0 << "Sim" << failure_unseen;
  // Both at once: one question, not two in a row.
  QTest::newRow("an archive unseen and a folder waiting: one question, Sim closes")
      << "packed" << 1 << "Sim"
      << "Arquivos criados ate agora: 1 de 1 pastas.\n\n"
         "A pasta Longo esta a ser arquivada e sera interrompida se fechar agora.\n"
         "1 pasta ainda espera a sua vez e nao sera arquivada.\n\nFechar mesmo assim?";
}

void Queue::closing_during_a_queue_asks() {
  QFETCH(QString, before);
  QFETCH(int, after);
  QFETCH(QString, answer);
  QFETCH(QString, question);
  QStringList folders;
  if (before == "fails") {
    folders << QDir::toNativeSeparators(tmp_.filePath("Falha"));
    QDir(folders.back()).removeRecursively();
    write_file(folders.back(), "not a folder");
  } else if (before == "packed") {
    folders << folder("Alfa", 3);
  }
  folders << longo_;
  for (int i = 0; i < after; ++i) folders << folder(QStringLiteral("Espera%1").arg(i), 1);
  app_->enqueue_folders(folders);
  QVERIFY2(writing("Longo"), "the job of Longo ended by itself");
  ModalWatcher watcher(answer);
  root_->close();
  QCOMPARE(watcher.seen, QStringList{"question | Tolvane Pack | " + question});
  if (answer == "Nao") {
    QVERIFY(root_->isVisible());
    QCOMPARE(app_->jobs().waiting(), std::size_t(after));
    QVERIFY(app_->jobs().busy);
    app_->cancel();
    QVERIFY(wait_until_idle(*app_));
    return;
  }
  QVERIFY(!root_->isVisible());
  const QStringList made =
      before == "packed" ? QStringList{QFileInfo(archive_of("Alfa")).fileName()} : QStringList{};
  app_.reset();  // what main does when the event loop ends
  root_.reset();
  // The job in hand was stopped and the folders waiting were never started;
  // an archive made before stays.
  QTest::qWait(200);
  QCOMPARE(file_names(QDir(dest_)), made);
  QCOMPARE(watcher.seen.size(), 1);
}

void Queue::folder_handed_over_during_an_outcome_waits_for_the_answer() {
  const QString alfa = folder("Alfa", 3), beta = folder("Beta", 2);
  ModalWatcher watcher("Nao");
  // While Alfa's outcome asks its question, Beta is handed over: it does
  // not start behind the dialog, and its own dialog does not stack on it.
  QString started_behind;  // what showed that Beta started, if it did
  watcher.on_message_box = [&](const QString& record) {
    if (!record.contains("_Alfa.zip")) return;
    app_->enqueue_folders({beta});
    // Alfa's job ends behind its dialog, as late as its threads (below
    // normal priority) get there on a busy machine; then Beta has the time
    // it would need to start. The button may still read "A criar...": when
    // Beta was queued before Alfa's last post, the form waits for the
    // answer busy, as a queue does.
    QTest::qWaitFor([&] { return !app_->jobs().busy; }, 10000);
    QTest::qWait(300);
    if (app_->jobs().busy) started_behind += " busy";
    if (!archive_of("Beta").isEmpty()) started_behind += " Beta's archive";
  };
  app_->enqueue_folders({alfa});
  QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 2, 60000);
  QVERIFY(wait_until_idle(*app_));
  QVERIFY2(started_behind.isEmpty(), qPrintable(started_behind));
  QVERIFY(watcher.seen[0].contains("_Alfa.zip"));
  QVERIFY(watcher.seen[1].contains("_Beta.zip"));
  QVERIFY(!archive_of("Beta").isEmpty());
}

QTEST_MAIN(Queue)
#include "tst_queue.moc"
