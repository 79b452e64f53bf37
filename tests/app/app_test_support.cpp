/*
 * Runs the window inside a test and watches it: builds and tears down the form, answers modal
 * dialogs from a timer, and records the form's state after each queued call to the job tracker. A
 * dialog's nested event loop keeps the timer firing, so a test blocked in that loop is released.
 * The recorder joins both sides, filtering the tracker's events and taking over the watcher's
 * record callback, so that dialogs carry post numbers. Waits, geometry checks and file fixtures
 * complete the set.
 */
#include "app_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <chrono>
#include <thread>

#include "app/form/pack_app.h"

namespace {

QString kind_of(const QMessageBox* box) {
  switch (box->icon()) {
    case QMessageBox::Warning:
      return QStringLiteral("warning");
    case QMessageBox::Information:
      return QStringLiteral("information");
    case QMessageBox::Critical:
      return QStringLiteral("critical");
    case QMessageBox::Question:
      return QStringLiteral("question");
    default:
      return QStringLiteral("plain");
  }
}

}  // namespace

bool AppSuite::set_up_suite() {
  if (!tmp_.isValid()) return false;
  desktop_ = QDir::toNativeSeparators(redirect_home_with_desktop(tmp_.filePath("home")));
  return true;
}

bool AppSuite::open_window(bool shown) {
  root_ = std::make_unique<QWidget>();
  app_ = std::make_unique<PackApp>(root_.get());
  if (!shown) return true;
  root_->show();
  return QTest::qWaitForWindowExposed(root_.get());
}

// Needs the desktop_ that set_up_suite sets, since the files in that folder are deleted. QVERIFY
// returns from this function when the wait fails, leaving window and files in place. app_ goes
// before root_, the widget it was built on.
void AppSuite::close_window() {
  if (app_) QVERIFY(wait_until_idle(*app_));
  app_.reset();
  root_.reset();
  for (const QString& name : file_names(QDir(desktop_)))
    QFile::remove(QDir(desktop_).filePath(name));
}

QString AppSuite::test_folder(const QString& prefix) const {
  // The replacement runs on the finished name: prefix "src", function "packs" and row "two files"
  // give "src-packs-two_files". A second call with the same prefix in the same row empties the
  // first call's folder.
  const QString name = QStringLiteral("%1-%2-%3")
                           .arg(prefix, QLatin1String(QTest::currentTestFunction()),
                                QLatin1String(QTest::currentDataTag()))
                           .replace(' ', '_');
  const QString path = tmp_.filePath(name);
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  return QDir::toNativeSeparators(path);
}

ModalWatcher::ModalWatcher(QString answer_text) : answer(std::move(answer_text)) {
  connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  timer_.start(5);
}

void ModalWatcher::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // A mark on the dialog itself: a later dialog may reuse the address.
  if (modal == nullptr || modal->property("tst_answered").toBool()) return;
  // Marked before any callback runs: one that processes events lets the timer call poll again, and
  // the box would be recorded twice. A marked dialog is not visited again, so on_file_dialog must
  // see to its closing.
  modal->setProperty("tst_answered", true);
  if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    if (on_file_dialog)
      on_file_dialog(dialog);
    else
      dialog->reject();
    return;
  }
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return;
  const QString record = kind_of(box) + " | " + box->windowTitle() + " | " + box->text();
  seen << record;
  details << box->detailedText();
  if (on_message_box) on_message_box(record);
  if (on_box) on_box(box);
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == answer) {
      button->click();
      return;
    }
  }
  if (QAbstractButton* escape = box->escapeButton())
    escape->click();
  else
    box->accept();
}

QString off_screen(const QWidget* dialog) {
  const QRect area = dialog->screen()->availableGeometry();
  const auto text = [](const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  };
  QStringList off;
  // The frame includes title bar and borders. With an available area of 0,0 1920x1040, a dialog at
  // 100,900 400x200 reaches down to 1100 and is reported.
  if (!area.contains(dialog->frameGeometry()))
    off << "the dialog at " + text(dialog->frameGeometry());
  for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (!area.contains(on_screen)) off << "'" + button->text() + "' at " + text(on_screen);
  }
  if (off.isEmpty()) return {};
  return off.join("; ") + " beyond the screen's available " + text(area);
}

QString box_fits_with_details(QMessageBox* box) {
  const QString closed = off_screen(box);
  if (!closed.isEmpty()) return "details closed: " + closed;
  const QTextEdit* pane = box->findChild<QTextEdit*>();
  if (pane == nullptr) return {};
  const int closed_height = box->height();
  QAbstractButton* details = nullptr;
  for (QAbstractButton* button : box->buttons())
    if (button->text() == "Mostrar detalhes") details = button;
  if (details == nullptr || !details->isVisible()) return "no details button shows";
  details->click();
  // Waits for the growth as well as the pane, since measuring earlier could check the old size.
  if (!QTest::qWaitFor([&] { return pane->isVisible() && box->height() > closed_height; }))
    return "the details did not open";
  QCoreApplication::processEvents();
  const QString open = off_screen(box);
  return open.isEmpty() ? QString() : "details open: " + open;
}

// Replaces any on_message_box set earlier and captures this, so the recorder must outlive the last
// box the watcher reports.
PostRecorder::PostRecorder(PackApp& app, ModalWatcher& watcher) : app_(app) {
  app_.jobs().installEventFilter(this);
  watcher.on_message_box = [this](const QString& record) {
    flush();
    dialogs << QStringLiteral("during post %1: %2")
                   .arg(running_.empty() ? 0 : running_.back())
                   .arg(record);
  };
}

PostRecorder::~PostRecorder() { app_.jobs().removeEventFilter(this); }

QString PostRecorder::snapshot() const {
  return QStringLiteral("bar %1/%2 | status '%3' | btn '%4' %5")
      .arg(app_.prog->value())
      .arg(app_.prog->maximum())
      .arg(app_.status->text(), app_.btn->text(),
           app_.btn->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
}

void PostRecorder::flush() {
  if (pending_ == 0) return;
  effects << snapshot();
  pending_ = 0;
}

bool PostRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &app_.jobs() || event->type() != QEvent::MetaCall) return false;
  // sendEvent below passes through this filter again; the pointer tells the re-sent event from a
  // new post, which would otherwise be re-sent without end.
  for (const QEvent* forwarded : forwarding_)
    if (forwarded == event) return false;  // our own re-send: deliver it
  // Post 1 may still be running in a modal loop when post 2 arrives. Its state is then stored as
  // effects[0] before post 2 runs and stores effects[1]; back in post 1, pending_ is 0 and the
  // last flush adds nothing.
  flush();
  pending_ = ++posts_;
  running_.push_back(pending_);
  // Run the post here so that its effect can be read before anything else.
  forwarding_.push_back(event);
  QCoreApplication::sendEvent(watched, event);
  forwarding_.pop_back();
  running_.pop_back();
  flush();
  return true;
}

bool wait_for_worker_holding_ui(PackApp& app) {
  QDeadlineTimer limit(std::chrono::seconds(60));
  while (app.jobs().busy.load()) {
    if (limit.hasExpired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool wait_until_idle(PackApp& app) {
  // busy can clear while posts that update the form are still queued, so the button is checked
  // too.
  return QTest::qWaitFor([&app] { return !app.jobs().busy.load() && app.btn->isEnabled(); }, 60000);
}

QList<QWidget*> tab_chain(QWidget* first, const QWidget* root) {
  QList<QWidget*> chain;
  QWidget* w = first;
  do {
    // isVisibleTo judges the widget as if root were shown, so a window opened with shown false
    // works as well.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(root) && w->isEnabled()) chain << w;
    w = w->nextInFocusChain();
  } while (w != first && chain.size() < 50);
  return chain;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    qFatal("cannot write fixture %s", qPrintable(path));
}

QByteArray random_bytes(qsizetype nbytes) {
  QByteArray bytes(nbytes, Qt::Uninitialized);
  // The fixed seed repeats the same words on each run; only whole 4-byte words are filled.
  QRandomGenerator generator(12345);
  auto* words = reinterpret_cast<quint32*>(bytes.data());
  generator.fillRange(words, nbytes / qsizetype(sizeof(quint32)));
  return bytes;
}

bool writing_into(const QString& dest, const QString& part_glob) {
  if (!QDir(dest).entryList({part_glob}, QDir::Files).isEmpty()) return true;
  // The links in /proc/self/fd hold resolved paths, so dest, which must exist, is resolved too.
  // The closing slash keeps /tmp/out from matching a file in /tmp/out2.
  const QString folder = QFileInfo(dest).canonicalFilePath() + QLatin1Char('/');
  // QDir::System keeps links whose target does not exist as a path, as with an unnamed open file.
  for (QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System);
       fds.hasNext();) {
    if (QFileInfo(fds.next()).symLinkTarget().startsWith(folder)) return true;
  }
  return false;
}

QString make_endless_file(const QString& path) {
  QFile endless(path);
  // The cast comes before the shift, because 256 << 30 overflows a 32-bit int.
  if (!endless.open(QIODevice::WriteOnly) || !endless.resize(qint64(256) << 30))
    return endless.errorString();
  return {};
}

void make_files(const QDir& dir, int n) {
  for (int i = 1; i <= n; ++i)
    write_file(dir.filePath(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'))),
               QByteArray("file ") + QByteArray::number(i));
}

QStringList file_names(const QDir& dir) {
  return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString redirect_home_with_desktop(const QString& home) {
#ifdef _WIN32
  // Qt takes the home folder from the user's profile, not from a variable:
  // the Desktop stays the profile's (under Wine, that of the tests' own
  // prefix, whose home lies in the build tree).
  Q_UNUSED(home);
  const QString profile = QDir::homePath();
  QDir(profile).mkpath(QStringLiteral("Desktop"));
  return QDir(profile).filePath(QStringLiteral("Desktop"));
#else
  QDir(home).mkpath(QStringLiteral("Desktop"));
  // QDir::homePath reads HOME on Unix, so this must run before the default destination is looked
  // up.
  qputenv("HOME", home.toUtf8());
  return QDir(home).filePath(QStringLiteral("Desktop"));
#endif
}
