// Following and stopping a job from the window: "Cancelar" and Escape,
// where focus goes afterwards, the button's place and name, and the time
// left in the status line.
//
// The jobs here cannot end by themselves while a test runs: their source
// holds make_endless_file's 256 GiB of zeros. Each test stops its job itself.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "app/form/link_label.h"
#include "app/form/pack_app.h"
#include "app_test_support.h"

namespace {

QRect in_window(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

class Cancel : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cancel_data();
  void cancel();
  void button_only_while_a_job_runs();
  void time_left_in_the_status();

 private:
  // Starts the long job from `control` with `key`, and waits until it is
  // writing its archive.
  void start_long_job(QWidget* control, Qt::Key key);
  // Ends the job with Escape and checks what it leaves.
  void escape_and_check();

  QString src_, dest_;
};

void Cancel::initTestCase() {
  QVERIFY(set_up_suite());
  src_ = QDir::toNativeSeparators(tmp_.filePath("Longo"));
  QDir().mkpath(src_);
  make_files(QDir(src_), 6);
  const QString error = make_endless_file(QDir(src_).filePath("zeros.bin"));
  QVERIFY2(error.isEmpty(), qPrintable(error));
}

void Cancel::init() {
  dest_ = test_folder("dest");
  QVERIFY(open_window(true));
  root_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(root_.get()));
  app_->origem->setText(src_);
  app_->destino->setText(dest_);
}

void Cancel::cleanup() { close_window(); }

void Cancel::start_long_job(QWidget* control, Qt::Key key) {
  control->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), control);
  QTest::keyClick(control, key);
  QVERIFY(app_->jobs().busy);
  // Past the listing: the temporary archive is there.
  QVERIFY(QTest::qWaitFor([this] { return writing_into(dest_); }, 120000));
  QVERIFY2(app_->jobs().busy, "the job ended by itself");
}

void Cancel::escape_and_check() {
  QElapsedTimer stopping;
  stopping.start();
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused ? focused : app_.get(), Qt::Key_Escape);
  QVERIFY(wait_until_idle(*app_));
  qInfo("from Escape to the form idle: %lld ms", stopping.elapsed());
  QCOMPARE(app_->status->text(), "Cancelado: nenhum arquivo foi criado.");
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
  QVERIFY(!app_->cancel_btn->isVisible());
}

void Cancel::cancel_data() {
  QTest::addColumn<QString>("from");   // the control the job is started from
  QTest::addColumn<QString>("how");    // how it is cancelled
  QTest::addColumn<QString>("focus");  // where focus is afterwards
  QTest::newRow("Escape, started with Enter in the source field") << "origem"
                                                                  << "escape"
                                                                  << "origem";
  // Disabling the start button passes focus to "Cancelar": Space stops the
  // job, and focus goes back to the start button.
  QTest::newRow("Space on Cancelar, started with Space on the start button") << "btn"
                                                                             << "space"
                                                                             << "btn";
  // A click does not take focus from where the user had it.
  QTest::newRow("Cancelar clicked, started with Enter in the source field") << "origem"
                                                                            << "click"
                                                                            << "origem";
  QTest::newRow("Escape after the user moved to the destination field") << "origem"
                                                                        << "move-then-escape"
                                                                        << "destino";
}

void Cancel::cancel() {
  QFETCH(QString, from);
  QFETCH(QString, how);
  QFETCH(QString, focus);
  PackApp& app = *app_;
  const auto control = [&app](const QString& name) -> QWidget* {
    return name == "btn"      ? static_cast<QWidget*>(app.btn)
           : name == "origem" ? static_cast<QWidget*>(app.origem)
                              : static_cast<QWidget*>(app.destino);
  };
  ModalWatcher watcher;
  start_long_job(control(from), from == "btn" ? Qt::Key_Space : Qt::Key_Return);
  if (from == "btn") QCOMPARE(QApplication::focusWidget(), app.cancel_btn);

  QElapsedTimer stopping;
  stopping.start();
  if (how == "escape" || how == "move-then-escape") {
    if (how == "move-then-escape") {
      app.destino->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), app.destino);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  } else if (how == "space") {
    QTest::keyClick(app.cancel_btn, Qt::Key_Space);
  } else {
    QTest::mouseClick(app.cancel_btn, Qt::LeftButton);
  }
  QVERIFY(wait_until_idle(app));
  qInfo("from the request to the form idle: %lld ms", stopping.elapsed());

  // Said in the status, no dialog; nothing in the destination, not even the
  // temporary archive; the form idle, with an empty bar.
  QCOMPARE(app.status->text(), "Cancelado: nenhum arquivo foi criado.");
  QTest::qWait(50);  // a dialog would have opened by now
  QCOMPARE(watcher.seen, QStringList{});
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
  QVERIFY(!app.jobs().busy);
  QVERIFY(app.btn->isEnabled());
  QCOMPARE(app.btn->text(), "Criar ZIP");
  QVERIFY(!app.cancel_btn->isVisible());
  QCOMPARE(app.prog->value(), app.prog->minimum());
  QCOMPARE(QApplication::focusWidget(), control(focus));
}

void Cancel::button_only_while_a_job_runs() {
  PackApp& app = *app_;
  // Idle: no button, and Escape does nothing.
  QVERIFY(!app.cancel_btn->isVisible());
  app.status->setText("earlier");
  QTest::keyClick(app.origem, Qt::Key_Escape);
  QCOMPARE(app.status->text(), "earlier");
  QVERIFY(!app.jobs().busy);

  // Where every control is while idle: the button's coming must move none.
  const QList<QWidget*> controls = app.findChildren<QWidget*>();
  QList<QRect> idle_places;
  for (const QWidget* w : controls) idle_places << in_window(w);
  const QSize idle_size = root_->size();

  ModalWatcher watcher;
  start_long_job(app.origem, Qt::Key_Return);
  QVERIFY(app.cancel_btn->isVisible());
  root_->grab().save(QCoreApplication::applicationDirPath() + "/window-cancel-offscreen.png");
  for (qsizetype i = 0; i < controls.size(); ++i)
    QVERIFY2(in_window(controls[i]) == idle_places[i],
             qPrintable(controls[i]->metaObject()->className() + (" " + controls[i]->objectName()) +
                        " moved"));
  QCOMPARE(root_->size(), idle_size);

  // Small, at the right end of the status row, level with its text.
  const QRect button = in_window(app.cancel_btn);
  const QRect line = in_window(app.status);
  QCOMPARE(button.right(), 531);
  QCOMPARE(button.top(), line.top());
  QVERIFY(button.width() < 150);
  QVERIFY(line.right() < button.left());
  QVERIFY(in_window(app.prog).bottom() < button.top());
  QCOMPARE(app.cancel_btn->text(), "Cancelar");
  QCOMPARE(QAccessible::queryAccessibleInterface(app.cancel_btn)->text(QAccessible::Name),
           "Cancelar a criacao do ZIP");
  // In the keyboard's round, after the (disabled) start button.
  const QList<QWidget*> chain = tab_chain(app.origem, root_.get());
  QCOMPARE(chain.size(), 7);
  QCOMPARE(chain[5], app.cancel_btn);
  QCOMPARE(chain[6], static_cast<QWidget*>(app.link));

  escape_and_check();
  QCOMPARE(watcher.seen, QStringList{});
}

void Cancel::time_left_in_the_status() {
  // Not in the first three seconds; then, after the count, a rough time,
  // as "N/7 ficheiros... (cerca de ...)".
  ModalWatcher watcher;
  QElapsedTimer since_start;
  since_start.start();
  start_long_job(app_->origem, Qt::Key_Return);
  const QRegularExpression shown(
      QStringLiteral("^\\d/7 ficheiros\\.\\.\\. \\(cerca de \\d+ (s|min|h|h \\d0 min)\\)$"));
  QString first;
  QVERIFY(QTest::qWaitFor(
      [&] {
        if (app_->status->text().contains("cerca de")) first = app_->status->text();
        return !first.isEmpty() || since_start.elapsed() > 30000;
      },
      31000));
  QVERIFY2(shown.match(first).hasMatch(), qPrintable(first));
  qInfo("first shown: %s", qPrintable(first));
  QVERIFY2(since_start.elapsed() >= 3000, qPrintable(QString::number(since_start.elapsed())));
  escape_and_check();
  QCOMPARE(watcher.seen, QStringList{});
}

QTEST_MAIN(Cancel)
#include "tst_cancel.moc"
