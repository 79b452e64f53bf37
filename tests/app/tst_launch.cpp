// Launching a job from the form: the two warnings and their precedence, the
// blank destination, Enter in the fields, the busy state and its restore,
// the values a job takes at the moment of its launch, and the folder given
// on the command line.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form/pack_app.h"
#include "app_test_support.h"

namespace {

constexpr const char* bad_origem =
    "warning | Tolvane Pack | Escolha uma pasta valida para arquivar.";
constexpr const char* bad_destino = "warning | Tolvane Pack | A pasta de destino nao existe.";

}  // namespace

class Launch : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void warnings_data();
  void warnings();
  void enter_in_either_field_starts_data();
  void enter_in_either_field_starts();
  void blank_destination_means_the_desktop();
  void busy_state_and_restore();
  void focus_returns_after_the_job_data();
  void focus_returns_after_the_job();
  void job_takes_the_values_of_its_launch();
  void command_line_data();
  void command_line();

 private:
  // Replaces the placeholders <src>, <file>, <missing>, <dest> in a row.
  QString place(QString text) const;

  QString src_, dest_;
};

void Launch::initTestCase() {
  QVERIFY(set_up_suite());
  src_ = QDir::toNativeSeparators(tmp_.filePath("Docs"));
  QDir().mkpath(src_);
  make_files(QDir(src_), 3);
  write_file(tmp_.filePath("plain.txt"), "not a folder");
}

void Launch::init() {
  dest_ = test_folder("dest");
  QVERIFY(open_window());
}

void Launch::cleanup() { close_window(); }

QString Launch::place(QString text) const {
  return text.replace("<src>", src_)
      .replace("<file>", tmp_.filePath("plain.txt"))
      .replace("<missing>", tmp_.filePath("no-such-folder"))
      .replace("<dest>", dest_);
}

void Launch::warnings_data() {
  QTest::addColumn<QString>("origem");
  QTest::addColumn<QString>("destino");
  QTest::addColumn<QString>("warning");
  QTest::newRow("blank source") << ""
                                << "<dest>" << bad_origem;
  QTest::newRow("spaces-only source") << "   "
                                      << "<dest>" << bad_origem;
  QTest::newRow("source is a file") << "<file>"
                                    << "<dest>" << bad_origem;
  QTest::newRow("source missing") << "<missing>"
                                  << "<dest>" << bad_origem;
  QTest::newRow("destination missing") << "<src>"
                                       << "<missing>" << bad_destino;
  QTest::newRow("destination is a file") << "<src>"
                                         << "<file>" << bad_destino;
  QTest::newRow("both wrong: source first") << "<missing>"
                                            << "<missing>" << bad_origem;
  QTest::newRow("blank source, bad destination") << ""
                                                 << "<file>" << bad_origem;
}

void Launch::warnings() {
  QFETCH(QString, origem);
  QFETCH(QString, destino);
  QFETCH(QString, warning);
  PackApp& app = *app_;
  app.origem->setText(place(origem));
  app.destino->setText(place(destino));
  app.status->setText("earlier");
  ModalWatcher watcher;
  QTest::mouseClick(app.btn, Qt::LeftButton);
  QCOMPARE(watcher.seen, QStringList{warning});
  // Nothing else changed and no job runs.
  QVERIFY(!app.jobs().busy);
  QVERIFY(app.btn->isEnabled());
  QCOMPARE(app.btn->text(), "Criar ZIP");
  QCOMPARE(app.origem->text(), place(origem));
  QCOMPARE(app.destino->text(), place(destino));
  QCOMPARE(app.status->text(), "earlier");
  QTest::qWait(50);
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
}

void Launch::enter_in_either_field_starts_data() {
  QTest::addColumn<bool>("in_destino");
  QTest::addColumn<bool>("valid");
  QTest::newRow("Enter in source, bad source") << false << false;
  QTest::newRow("Enter in destination, bad source") << true << false;
  QTest::newRow("Enter in source, good folders") << false << true;
  QTest::newRow("Enter in destination, good folders") << true << true;
}

void Launch::enter_in_either_field_starts() {
  QFETCH(bool, in_destino);
  QFETCH(bool, valid);
  PackApp& app = *app_;
  app.origem->setText(valid ? src_ : tmp_.filePath("no-such-folder"));
  app.destino->setText(dest_);
  ModalWatcher watcher;
  QLineEdit* field = in_destino ? app.destino : app.origem;
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  if (!valid) {
    QCOMPARE(watcher.seen, QStringList{bad_origem});
    return;
  }
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY(watcher.seen[0].startsWith("question | Tolvane Pack | ZIP criado com sucesso!"));
  QCOMPARE(file_names(QDir(dest_)).size(), 1);
}

void Launch::blank_destination_means_the_desktop() {
  PackApp& app = *app_;
  // Spaces around either path are ignored for the job and stay in the field.
  app.origem->setText("  " + src_ + "\t");
  app.destino->setText("   ");
  ModalWatcher watcher;
  app.start();
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 1);
  const QStringList made = file_names(QDir(desktop_));
  QCOMPARE(made.size(), 1);
  QVERIFY2(made[0].endsWith("_Docs.zip"), qPrintable(made[0]));
  QVERIFY(watcher.seen[0].contains(QDir::toNativeSeparators(QDir(desktop_).filePath(made[0]))));
  QCOMPARE(app.destino->text(), "   ");
  QCOMPARE(app.origem->text(), "  " + src_ + "\t");
}

void Launch::busy_state_and_restore() {
  PackApp& app = *app_;
  app.origem->setText(src_);
  app.destino->setText(dest_);
  ModalWatcher watcher;
  app.start();
  QVERIFY(app.jobs().busy);
  QVERIFY(!app.btn->isEnabled());
  QCOMPARE(app.btn->text(), "A criar...");
  // A second press while the job runs is ignored without a word.
  app.start();
  QVERIFY(wait_until_idle(app));
  QCOMPARE(app.btn->text(), "Criar ZIP");
  QTRY_COMPARE(watcher.seen.size(), 1);
  QTest::qWait(50);
  QCOMPARE(watcher.seen.size(), 1);
  QCOMPARE(file_names(QDir(dest_)).size(), 1);
  // Idle again means a new job can start: same day, so the dated name is
  // taken and the second one carries the time.
  app.start();
  QVERIFY(app.jobs().busy);
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 2);
  const QStringList made = file_names(QDir(dest_));
  QCOMPARE(made.size(), 2);
  QVERIFY(made[0].size() != made[1].size());
}

void Launch::focus_returns_after_the_job_data() {
  QTest::addColumn<QString>("from");  // the control the job is started from
  QTest::addColumn<int>("key");
  QTest::newRow("Space on the start button") << "btn" << int(Qt::Key_Space);
  QTest::newRow("Enter in the source field") << "origem" << int(Qt::Key_Return);
  QTest::newRow("Enter in the destination field") << "destino" << int(Qt::Key_Return);
}

void Launch::focus_returns_after_the_job() {
  // Disabling the button passes focus on to the footer link, where Enter
  // would open the web page; once idle, focus is back where the user was.
  QFETCH(QString, from);
  QFETCH(int, key);
  PackApp& app = *app_;
  root_->show();
  root_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(root_.get()));
  app.origem->setText(src_);
  app.destino->setText(dest_);
  QWidget* control = from == "btn"      ? static_cast<QWidget*>(app.btn)
                     : from == "origem" ? static_cast<QWidget*>(app.origem)
                                        : static_cast<QWidget*>(app.destino);
  control->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), control);
  ModalWatcher watcher;
  QTest::keyClick(control, Qt::Key(key));
  QVERIFY(app.jobs().busy || !file_names(QDir(dest_)).isEmpty());
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY(watcher.seen[0].startsWith("question"));
  // The window's own focus: the offscreen platform does not give the
  // window back its activation after the dialog.
  QTRY_COMPARE(root_->focusWidget(), control);
  QTest::qWait(20);
  QCOMPARE(root_->focusWidget(), control);
}

void Launch::job_takes_the_values_of_its_launch() {
  // Two files on top, three in a subfolder; launched without subfolders.
  const QString src = tmp_.filePath("Mixed");
  QDir().mkpath(src + "/sub");
  make_files(QDir(src), 2);
  make_files(QDir(src + "/sub"), 3);
  PackApp& app = *app_;
  app.origem->setText(src);
  app.destino->setText(dest_);
  app.subpastas->setChecked(false);
  ModalWatcher watcher;
  app.start();
  // Changing the form while the job runs does not reach the job.
  app.subpastas->setChecked(true);
  app.origem->setText(src_);
  app.destino->setText(tmp_.path());
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 1);
  QVERIFY2(watcher.seen[0].contains("(2 ficheiros,"), qPrintable(watcher.seen[0]));
  QCOMPARE(file_names(QDir(dest_)).size(), 1);
  QVERIFY(file_names(QDir(dest_))[0].endsWith("_Mixed.zip"));
}

void Launch::command_line_data() {
  // arguments: the program's arguments (placeholders as in place(), "|"
  // between them); field: what the source field then holds; outcome:
  // "job" (it ran, into the Desktop), "queue" (each ran, then one summary),
  // or the warning, or "" (nothing).
  QTest::addColumn<QString>("arguments");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("outcome");
  QTest::newRow("no argument") << ""
                               << ""
                               << "";
  QTest::newRow("one folder") << "<src>"
                              << "<src>"
                              << "job";
  // A trailing separator, "/" or the platform's, as a shell completes it.
  QTest::newRow("one folder, trailing separator") << "<src>/"
                                                  << "<src>"
                                                  << "job";
  // Relative to the folder the program started in, shown whole.
  QTest::newRow("one folder, relative") << "rel:Docs"
                                        << "<src>"
                                        << "job";
  // Several folders wait in the queue, the field untouched: two archives
  // of the same folder, the second named with the time.
  QTest::newRow("two arguments") << "<src>|<src>"
                                 << ""
                                 << "queue";
  QTest::newRow("a file") << "<file>"
                          << "<file>" << bad_origem;
  QTest::newRow("a missing path") << "<missing>"
                                  << "<missing>" << bad_origem;
  // Not the working folder: a blank argument names nothing.
  QTest::newRow("a blank argument") << " "
                                    << " " << bad_origem;
}

void Launch::command_line() {
  QFETCH(QString, arguments);
  QFETCH(QString, field);
  QFETCH(QString, outcome);
  const QString working_folder = QDir::currentPath();
  QVERIFY(QDir::setCurrent(tmp_.path()));
  QStringList given;
  if (!arguments.isEmpty())
    for (const QString& argument : arguments.split('|'))
      given << (argument.startsWith("rel:") ? argument.mid(4) : place(argument));
  const QString shown = QDir::toNativeSeparators(place(field));

  PackApp& app = *app_;
  ModalWatcher watcher;
  app.start_with_arguments(given);
  QVERIFY(QDir::setCurrent(working_folder));
  QCOMPARE(app.origem->text(), shown);
  QCOMPARE(app.destino->text(), desktop_);
  if (outcome == "queue") {
    QVERIFY(app.jobs().busy);
    QVERIFY(wait_until_idle(app));
    QTRY_COMPARE(watcher.seen.size(), 1);
    QVERIFY2(
        watcher.seen[0].startsWith("question | Tolvane Pack | Arquivos criados: 2 de 2 pastas."),
        qPrintable(watcher.seen[0]));
    QCOMPARE(file_names(QDir(desktop_)).size(), 2);
    return;
  }
  if (outcome != "job") {
    QCOMPARE(watcher.seen, outcome.isEmpty() ? QStringList{} : QStringList{outcome});
    QVERIFY(!app.jobs().busy);
    QCOMPARE(file_names(QDir(desktop_)), QStringList{});
    return;
  }
  // As the start button starts it: busy, then the question, then idle again
  // with the window still there for another job.
  QVERIFY(app.jobs().busy);
  QCOMPARE(app.btn->text(), "A criar...");
  QVERIFY(wait_until_idle(app));
  QTRY_COMPARE(watcher.seen.size(), 1);
  const QStringList made = file_names(QDir(desktop_));
  QCOMPARE(made.size(), 1);
  QVERIFY2(made[0].endsWith("_Docs.zip"), qPrintable(made[0]));
  QVERIFY(watcher.seen[0].startsWith("question | Tolvane Pack | ZIP criado com sucesso!\n\n" +
                                     QDir::toNativeSeparators(QDir(desktop_).filePath(made[0]))));
  QCOMPARE(app.btn->text(), "Criar ZIP");
}

QTEST_MAIN(Launch)
#include "tst_launch.moc"
