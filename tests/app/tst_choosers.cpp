// Choosing the folders: the two "Procurar" choosers and their rules, the real
// folder dialog, folders dropped on the window, and the default destination.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/desktop/desktop_dir.h"
#include "app/form/pack_app.h"
#include "app/words/qt_translations.h"
#include "app_test_support.h"

// Puts folders into the form's two fields through a scripted chooser, Qt's own folder dialog and
// hand-made drag events, then compares the text left in the fields. A new window is opened before
// each test or data row and closed after it, while the suite's temporary folder and titles_ are
// shared. The rule tests replace the form's choose_folder through script_chooser; the dialog tests
// leave it alone and act from a ModalWatcher hook, which has to be set before the pick call
// because that call returns only when the dialog is closed. The default destination is checked
// first on folders built per row, then on a second form.
class Choosers : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void chooser_rules_data();
  void chooser_rules();
  void second_choice_of_the_source();
  void buttons_run_the_choosers();
  void real_folder_dialog_data();
  void real_folder_dialog();
  void folder_dialog_keeps_the_platform_look();
  void folder_dialog_speaks_portuguese();
  void dropped_folders_data();
  void dropped_folders();
  void default_destination_data();
  void default_destination();
  void default_destination_of_the_form();

 private:
  // The chooser answers from a script and records the titles it was shown.
  void script_chooser(QStringList answers);

  QStringList titles_;
};

void Choosers::initTestCase() {
  // A failure here makes Qt Test skip the test functions, so they can rely on the temporary
  // folder.
  QVERIFY(set_up_suite());
  // Qt's own texts as the program loads them at start-up.
  QCOMPARE(install_qt_translations(*qApp), 2);
}

void Choosers::init() {
  // The same suite object serves all the rows, and the tests compare the full list of titles;
  // titles left from the row before would make that comparison fail.
  titles_.clear();
  // When this fails, Qt Test does not run the test function that follows, so the tests use app_
  // without checking it.
  QVERIFY(open_window());
}

void Choosers::cleanup() { close_window(); }

// Replaces the form's chooser until the window is closed; call it before the pick or click that
// should use the answers.
void Choosers::script_chooser(QStringList answers) {
  // The lambda owns its copy of the answers and takes one off at each call, which is why it is
  // mutable. With {"/x/Docs", "/y"}, the first call returns "/x/Docs" and the second "/y".
  app_->choose_folder = [this, answers](const QString& title) mutable {
    titles_ << title;
    // An empty string is how a cancelled chooser answers. A call beyond the script therefore
    // changes no field, but its title is still recorded and shows up in the comparison.
    return answers.isEmpty() ? QString() : answers.takeFirst();
  };
}

void Choosers::chooser_rules_data() {
  QTest::addColumn<QString>("which");  // "origem" or "destino"
  QTest::addColumn<QString>("origem_before");
  QTest::addColumn<QString>("destino_before");
  QTest::addColumn<QString>("answer");  // "" = cancelled
  QTest::addColumn<QString>("origem_after");
  QTest::addColumn<QString>("destino_after");
  QTest::addColumn<QString>("title");

  const QString o = "Escolha a pasta a arquivar";
  const QString d = "Escolha onde guardar o .zip";
  QTest::newRow("source: cancel changes nothing") << "origem"
                                                  << "/old"
                                                  << ""
                                                  << ""
                                                  << "/old"
                                                  << "" << o;
  // The only case where one choice fills both fields: "/home/user/Docs" goes into the source, and
  // its parent "/home/user" into the empty destination.
  QTest::newRow("source: blank destination gets the parent") << "origem"
                                                             << ""
                                                             << ""
                                                             << "/home/user/Docs"
                                                             << "/home/user/Docs"
                                                             << "/home/user" << o;
  // The chosen folder lies under another parent, "/srv", so a destination that was wrongly
  // refilled would show.
  QTest::newRow("source: default destination stays") << "origem"
                                                     << ""
                                                     << "/home/user/Desktop"
                                                     << "/srv/Docs"
                                                     << "/srv/Docs"
                                                     << "/home/user/Desktop" << o;
  // Only an empty text counts as blank. Two spaces are kept as they are, neither trimmed nor
  // replaced by the parent.
  QTest::newRow("source: spaces-only destination is not blank") << "origem"
                                                                << ""
                                                                << "  "
                                                                << "/home/user/Docs"
                                                                << "/home/user/Docs"
                                                                << "  " << o;
  // There is no folder above "/", so the destination gets "/" itself instead of staying empty.
  QTest::newRow("source: a root is its own parent") << "origem"
                                                    << ""
                                                    << ""
                                                    << "/"
                                                    << "/"
                                                    << "/" << o;
  QTest::newRow("source: replaces what was typed") << "origem"
                                                   << "typed"
                                                   << "/d"
                                                   << "/home/user/Docs"
                                                   << "/home/user/Docs"
                                                   << "/d" << o;
  QTest::newRow("destination: cancel changes nothing") << "destino"
                                                       << "/src"
                                                       << "/old"
                                                       << ""
                                                       << "/src"
                                                       << "/old" << d;
  // Unlike the source's choice, nothing is derived here: the full path goes into the destination,
  // not its parent.
  QTest::newRow("destination: taken as returned") << "destino"
                                                  << "/src"
                                                  << "/old"
                                                  << "/media/usb/Backups"
                                                  << "/src"
                                                  << "/media/usb/Backups" << d;
  // Filling in works in one direction only: choosing a destination leaves an empty source empty.
  QTest::newRow("destination: into a blank field") << "destino"
                                                   << ""
                                                   << ""
                                                   << "/media/usb"
                                                   << ""
                                                   << "/media/usb" << d;
}

void Choosers::chooser_rules() {
  QFETCH(QString, which);
  QFETCH(QString, origem_before);
  QFETCH(QString, destino_before);
  QFETCH(QString, answer);
  QFETCH(QString, origem_after);
  QFETCH(QString, destino_after);
  QFETCH(QString, title);
  PackApp& app = *app_;
  app.origem->setText(origem_before);
  app.destino->setText(destino_before);
  // Set to a known state so that the last check can tell that choosing a folder does not tick the
  // box.
  app.subpastas->setChecked(false);
  // For a cancel row this is a list holding one empty string, which the chooser returns just as it
  // would for an empty list.
  script_chooser({answer});
  if (which == "origem")
    app.pick_origem();
  else
    app.pick_destino();
  // One title in the list also proves that the chooser was opened exactly once.
  QCOMPARE(titles_, QStringList{title});
  QCOMPARE(app.origem->text(), origem_after);
  QCOMPARE(app.destino->text(), destino_after);
  QVERIFY(!app.subpastas->isChecked());
}

void Choosers::second_choice_of_the_source() {
  PackApp& app = *app_;
  // A new form already has a default destination; it is emptied so that the first choice can fill
  // it.
  app.destino->setText("");
  // The three parents differ ("/a", "/b", "/c"), so the destination tells which choice last filled
  // it.
  script_chooser({"/a/Docs", "/b/Other", "/c/Third"});
  app.pick_origem();
  QCOMPARE(app.destino->text(), "/a");
  app.pick_origem();  // the destination is no longer empty: it stays
  QCOMPARE(app.origem->text(), "/b/Other");
  QCOMPARE(app.destino->text(), "/a");
  // What counts is whether the field is empty at the moment of the choice, not whether it was
  // filled before: "/c/Third" now gives "/c".
  app.destino->clear();  // emptied again: refilled from the new choice
  app.pick_origem();
  QCOMPARE(app.origem->text(), "/c/Third");
  QCOMPARE(app.destino->text(), "/c");
}

void Choosers::buttons_run_the_choosers() {
  PackApp& app = *app_;
  script_chooser({"/x/Docs", "/y"});
  // Both buttons have the object name "browse", so each is looked up inside its own row.
  QPushButton* first = app.findChild<QWidget*>("row1")->findChild<QPushButton*>("browse");
  QPushButton* second = app.findChild<QWidget*>("row2")->findChild<QPushButton*>("browse");
  QVERIFY(first != nullptr && second != nullptr);
  QTest::mouseClick(first, Qt::LeftButton);
  QTest::mouseClick(second, Qt::LeftButton);
  // The order of the titles shows that each button opens its own chooser, the source's first.
  QCOMPARE(titles_, (QStringList{"Escolha a pasta a arquivar", "Escolha onde guardar o .zip"}));
  QCOMPARE(app.origem->text(), "/x/Docs");
  QCOMPARE(app.destino->text(), "/y");
}

void Choosers::real_folder_dialog_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("folder chosen") << true;
  QTest::newRow("dialog cancelled") << false;
}

void Choosers::real_folder_dialog() {
  // The toolkit's own dialog, as used where the platform has no native one.
  QFETCH(bool, accept);
  // A folder inside a folder, so that the parent expected in the destination is known too.
  const QString chosen = tmp_.filePath("parent/Chosen");
  QDir().mkpath(chosen);
  PackApp& app = *app_;
  app.origem->setText("before");
  // Empty, so that accepting must fill in the parent, while cancelling must leave it empty.
  app.destino->clear();
  ModalWatcher watcher;
  QString title;
  // Runs while pick_origem is still waiting for the dialog, so it has to close the dialog on both
  // paths or the test would not go on.
  watcher.on_file_dialog = [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    if (!accept) {
      dialog->reject();
      return;
    }
    // With no entry selected, the dialog answers with the folder it is showing.
    dialog->setDirectory(chosen);
    // QFileDialog declares accept() protected, while QDialog's is public. The cast only gets past
    // the access check: the call is virtual and still runs QFileDialog's version.
    static_cast<QDialog*>(dialog)->accept();
  };
  app.pick_origem();
  QCOMPARE(title, "Escolha a pasta a arquivar");
  // Qt's dialog answers with "/" separators; the form shows the platform's
  // own (C:\...\parent\Chosen on Windows, never a mix).
  QCOMPARE(app.origem->text(), accept ? QDir::toNativeSeparators(chosen) : QString("before"));
  // The parent rule holds for a real dialog as well: ".../parent/Chosen" leaves ".../parent" in
  // the destination.
  QCOMPARE(app.destino->text(),
           accept ? QDir::toNativeSeparators(tmp_.filePath("parent")) : QString());
}

// The colours a style sheet would change, where w's differ from what the
// application gives a widget of its kind; empty when they are the same.
static QString dressed_colours(const QWidget* w) {
  // Both palettes are read in the widget's own group, so a disabled button is compared with the
  // disabled colours and not reported merely for being grey.
  const QPalette::ColorGroup group = w->palette().currentColorGroup();
  // Asked for this widget's class, since the platform may give buttons or fields colours of their
  // own.
  const QPalette platform = QApplication::palette(w);
  QStringList changed;
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                         QPalette::Text, QPalette::Button, QPalette::ButtonText}) {
    const QColor own = w->palette().color(group, role);
    // Compares the colour values, because QColor's own == also tells apart equal colours stored in
    // different colour models.
    if (own.rgba() != platform.color(group, role).rgba())
      changed << QString("%1=%2").arg(int(role)).arg(own.name());
  }
  // A difference reads as role number and colour: QPalette::Window is 10, so it would appear as
  // "10=#202020".
  return changed.join(' ');
}

void Choosers::folder_dialog_keeps_the_platform_look() {
  // The toolkit's own dialog opens over the form, as its child; none of the
  // form's dark colours may reach its labels, fields and buttons ("Look in"
  // as dark blocks, a dark field), while the form's own controls keep them.
  PackApp& app = *app_;
  // A style sheet reaches a widget's palette when the widget is polished, so this has to come
  // before its colours are read.
  app.origem->ensurePolished();
  // Shows that dressed_colours does notice the form's style sheet; otherwise an empty result for
  // the dialog would prove nothing.
  QVERIFY(!dressed_colours(app.origem).isEmpty());
  ModalWatcher watcher;
  QStringList dressed;
  int looked_at = 0;
  QWidget* parent = nullptr;
  watcher.on_file_dialog = [&](QFileDialog* dialog) {
    parent = dialog->parentWidget();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      // Only the kinds that show text or take input are compared; containers and views are passed
      // over.
      if (!qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w) &&
          !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w))
        continue;
      // Counted so that a dialog in which no such widget was found cannot pass as one without
      // differences.
      ++looked_at;
      const QString colours = dressed_colours(w);
      if (!colours.isEmpty())
        dressed << QString("%1 '%2': %3")
                       .arg(w->metaObject()->className(), w->property("text").toString(), colours);
    }
    // The widgets exist only while the dialog is open, so it is closed after the last one is read.
    dialog->reject();
  };
  app.pick_destino();
  // With the form as parent, the dialog is exposed to the form's style sheet, which is the
  // situation this test needs.
  QCOMPARE(parent, &app);
  QVERIFY(looked_at > 5);  // "Look in", its field, the buttons...
  QVERIFY2(dressed.isEmpty(), qPrintable(dressed.join(", ")));
}

void Choosers::folder_dialog_speaks_portuguese() {
  // Every text of the toolkit's own chooser that a user reads: captions,
  // buttons, tool tips, the columns and the type filter.
  const QStringList english = {"Look in:",
                               "Directory:",
                               "Files of type:",
                               "File name:",
                               "Choose",
                               "Cancel",
                               "Open",
                               "Name",
                               "Size",
                               "Type",
                               "Kind",
                               "Date Modified",
                               "Back",
                               "Forward",
                               "Parent Directory",
                               "Create New Folder",
                               "List View",
                               "Detail View",
                               "Directories"};
  ModalWatcher watcher;
  QStringList shown;
  watcher.on_file_dialog = [&](QFileDialog* dialog) {
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      // Hidden widgets are passed over, since a user does not read their texts.
      if (!w->isVisible()) continue;
      // A widget that lacks one of these properties gives an empty string, removed from the list
      // later. Taking out "&" turns a button's "&Open" into "Open", so that it matches the English
      // list.
      for (const char* property : {"text", "toolTip", "currentText"})
        shown << w->property(property).toString().remove('&');
      // Column captions come from the model and are not in any of the three properties.
      if (const auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
        for (int c = 0; c < view->model()->columnCount(); ++c)
          shown << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    dialog->reject();
  };
  app_->pick_destino();
  shown.removeAll(QString());
  // Guards against an empty pass: the texts were really read, and Qt's translation is in use.
  QVERIFY(shown.contains("Cancelar"));
  QStringList found;
  for (const QString& text : shown)
    if (english.contains(text)) found << text;
  QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
}

void Choosers::dropped_folders_data() {
  QTest::addColumn<QStringList>("dropped");  // paths under the temp folder
  QTest::addColumn<QString>("where");        // "body" or "destino"
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("origem_after");
  QTest::addColumn<QString>("destino_after");
  // The destination is emptied before the drop, so the parent rule of the chooser applies here
  // too: "drop/Docs" as source gives "drop".
  QTest::newRow("folder on the window sets the source")
      << QStringList{"drop/Docs"} << "body" << true << "drop/Docs"
      << "drop";
  QTest::newRow("folder on the source field sets the source")
      << QStringList{"drop/Docs"} << "origem" << true << "drop/Docs"
      << "drop";
  // Dropped here, the folder itself becomes the destination and the source stays empty.
  QTest::newRow("folder on the destination field sets it")
      << QStringList{"drop/Docs"} << "destino" << true << ""
      << "drop/Docs";
  QTest::newRow("a file is refused") << QStringList{"drop/file.txt"} << "body" << false << ""
                                     << "";
  // The drop is refused as a whole; neither of the two folders is taken.
  QTest::newRow("two folders are refused")
      << QStringList{"drop/Docs", "drop/Other"} << "body" << false << ""
      << "";
}

void Choosers::dropped_folders() {
  QFETCH(QStringList, dropped);
  QFETCH(QString, where);
  QFETCH(bool, accepted);
  QFETCH(QString, origem_after);
  QFETCH(QString, destino_after);
  QDir base(tmp_.path());
  // Succeeds when the folder already exists, so the rows can share the temporary folder.
  base.mkpath("drop/Docs");
  base.mkpath("drop/Other");
  write_file(base.filePath("drop/file.txt"), "x");
  PackApp& app = *app_;
  root_->show();
  // The drop points are worked out from where the controls lie, so the window has to be shown and
  // laid out first.
  QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
  app.origem->clear();
  app.destino->clear();

  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : dropped) urls << QUrl::fromLocalFile(base.filePath(path));
  mime.setUrls(urls);
  // "body" stands for a spot outside both fields; the checkbox serves as one.
  QWidget* target = where == "destino"  ? app.destino
                    : where == "origem" ? app.origem
                                        : static_cast<QWidget*>(app.subpastas);
  // The events go to the form and not to the control under the pointer, so the point has to be in
  // the form's coordinates; it is how the form tells which field was meant.
  const QPoint pos = target->mapTo(&app, target->rect().center());
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&app, &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  // Sent even after a refused drag, which a real drag would not do. The drop itself must therefore
  // refuse a file or two folders, or the fields would no longer be empty.
  QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&app, &drop);
  const auto full = [&base](const QString& rel) {
    // An empty expectation stays empty; filePath would turn it into the path of the temporary
    // folder.
    return rel.isEmpty() ? rel : QDir::toNativeSeparators(base.filePath(rel));
  };
  QCOMPARE(app.origem->text(), full(origem_after));
  QCOMPARE(app.destino->text(), full(destino_after));
}

void Choosers::default_destination_data() {
  // What "Desktop" is in the home folder, and whether the shell names a
  // Desktop elsewhere (a Windows Desktop redirected to a cloud folder).
  QTest::addColumn<QString>("desktop");
  QTest::addColumn<QString>("shell");     // none, folder, missing
  QTest::addColumn<QString>("expected");  // home, desktop, shell
  QTest::newRow("a Desktop folder") << "folder"
                                    << "none"
                                    << "desktop";
  QTest::newRow("no Desktop") << "none"
                              << "none"
                              << "home";
  QTest::newRow("Desktop is a file") << "file"
                                     << "none"
                                     << "home";
  // Both folders exist, so this row settles which one wins.
  QTest::newRow("home's Desktop before the shell's") << "folder"
                                                     << "folder"
                                                     << "desktop";
  QTest::newRow("redirected Desktop") << "none"
                                      << "folder"
                                      << "shell";
  // A plain file named "Desktop" does not count, so the search goes on to the shell's folder.
  QTest::newRow("redirected, home's Desktop a file") << "file"
                                                     << "folder"
                                                     << "shell";
  // The shell names a path where no folder exists; the home folder is the last resort.
  QTest::newRow("the shell's Desktop is gone") << "none"
                                               << "missing"
                                               << "home";
}

void Choosers::default_destination() {
  QFETCH(QString, desktop);
  QFETCH(QString, shell);
  QFETCH(QString, expected);
  // Both columns are part of the name, as in "home-file-folder", so a Desktop made for one row is
  // not found by another.
  const QString home = tmp_.filePath(QStringLiteral("home-%1-%2").arg(desktop, shell));
  QDir().mkpath(home);
  if (desktop == "folder") QDir(home).mkdir("Desktop");
  if (desktop == "file") write_file(QDir(home).filePath("Desktop"), "x");
  QString shell_desktop;
  // For "missing", the path is passed on but the folder is not created; for "none", the string
  // stays empty.
  if (shell != "none")
    shell_desktop =
        tmp_.filePath(QStringLiteral("cloud-%1-%2/Ambiente de trabalho").arg(desktop, shell));
  if (shell == "folder") QDir().mkpath(shell_desktop);

  const QString want =
      QDir::toNativeSeparators(expected == "desktop" ? QDir(home).filePath("Desktop")
                               : expected == "shell" ? shell_desktop
                                                     : home);
  QCOMPARE(desktop_dir_from(home, shell_desktop), want);
  // Computed afresh: a Desktop made now is seen by the next call.
  if (desktop == "none") {
    // In the "redirected Desktop" row the first call answered with the shell's folder. Once home
    // has a Desktop, that one takes over, so an answer remembered from the first call would fail
    // here.
    QDir(home).mkdir("Desktop");
    QCOMPARE(desktop_dir_from(home, shell_desktop),
             QDir::toNativeSeparators(QDir(home).filePath("Desktop")));
  }
}

// The form starts with the platform's Desktop, in the platform's own form
// (C:\Users\user\Desktop on Windows, where the tests run under Wine).
void Choosers::default_destination_of_the_form() {
  const QString desktop = QDir(QDir::homePath()).filePath("Desktop");
  // The expectation holds only where the home folder really has a Desktop; elsewhere the test
  // stops here and prints the path.
  QVERIFY2(QFileInfo(desktop).isDir(), qPrintable(desktop));
  const QString expected = QDir::toNativeSeparators(desktop);
  QCOMPARE(desktop_dir(), expected);
  QWidget root;
  // Declared after root, so it is destroyed first. In the opposite order, root would delete a
  // child that lives on the stack.
  PackApp app(&root);
  QCOMPARE(app.destino->text(), expected);
#ifdef _WIN32
  QVERIFY2(!expected.contains('/'), qPrintable(expected));
#endif
}

// The class is defined in this source file, so the code moc generates for it has to be included
// below.
QTEST_MAIN(Choosers)
#include "tst_choosers.moc"
