// Helpers for the window's tests: the suites' common fixture, a watcher that
// reads and answers modal dialogs, a recorder of the posts the worker makes
// to the window, folder fixtures built at run time, and a way to wait for a
// worker without letting the UI thread run.
#pragma once

#include <QDir>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class PackApp;
class QFileDialog;
class QMessageBox;

// The fixture the window's suites share: a temporary folder for the whole
// suite, which also holds the home folder (with a "Desktop" in it, so that
// the default destination lies in the temporary folder), and a fresh window
// for each test. A suite derives from it and calls these from its own
// initTestCase, init and cleanup slots.
class AppSuite : public QObject {
 protected:
  // For initTestCase. False when the temporary folder cannot be made.
  bool set_up_suite();
  // For init: a new window, shown and exposed when `shown`. False when it
  // could not be shown.
  bool open_window(bool shown = false);
  // For cleanup: waits for a job the test left running, closes the window,
  // and empties the Desktop so that no archive leaks into the next test.
  void close_window();
  // A fresh, empty folder for this test function and data row:
  // <tmp>/<prefix>-<function>-<row>.
  // In the platform's own form, as a user types or chooses it (so are
  // desktop_ and the paths the form shows).
  QString test_folder(const QString& prefix) const;

  QTemporaryDir tmp_;
  QString desktop_;
  std::unique_ptr<QWidget> root_;
  std::unique_ptr<PackApp> app_;
};

// Polls QApplication::activeModalWidget() every few milliseconds. Each new
// message box is recorded as "kind | title | text" (kind: warning,
// information, critical, question) and answered with the button whose text
// is `answer` (else its escape button, else accept). A folder dialog is
// handed to on_file_dialog, or rejected.
class ModalWatcher : public QObject {
 public:
  explicit ModalWatcher(QString answer = QStringLiteral("Nao"));

  QString answer;
  QStringList seen;
  std::function<void(QFileDialog*)> on_file_dialog;
  // Called with each message box's record before it is answered.
  std::function<void(const QString&)> on_message_box;
  // Called with each message box itself before it is answered, after
  // on_message_box (to read its details, press its buttons, ...).
  std::function<void(QMessageBox*)> on_box;
  // Each message box's detailed text, in the order of `seen` ("" for none).
  QStringList details;

 private:
  void poll();
  QTimer timer_;
};

// Where a dialog lies off the available area of its screen (less the
// taskbar): "" when the dialog and each of its visible buttons lie wholly
// within it, else what does not. `box_fits_with_details` checks a message
// box as it opened, then opens its details, if it has any, and checks it
// again once it has grown.
QString off_screen(const QWidget* dialog);
QString box_fits_with_details(QMessageBox* box);

// Records each function the worker posts to the tracker, as it runs on the UI
// thread: effects[k] is the form's state right after post k+1 ran (before
// any later post or dialog), and dialogs lists the message boxes with the
// number of the post that opened them.
class PostRecorder : public QObject {
 public:
  PostRecorder(PackApp& app, ModalWatcher& watcher);
  ~PostRecorder() override;

  QStringList effects;
  QStringList dialogs;
  int posts() const { return posts_; }

  // "bar V/M | status 'S' | btn 'T' on|off"
  QString snapshot() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void flush();
  PackApp& app_;
  int posts_ = 0;
  int pending_ = 0;                        // post whose effect is not yet recorded
  std::vector<int> running_;               // posts being run (nested by modal loops)
  std::vector<const QEvent*> forwarding_;  // posts re-sent by the filter
};

// Waits, without processing any event, until the worker has cleared busy, so
// that all its posts are queued before any of them runs. Fails the test
// (returns false) after a generous limit.
bool wait_for_worker_holding_ui(PackApp& app);

// Waits, processing events, until the form is idle again after a job.
bool wait_until_idle(PackApp& app);

// The widgets that Tab visits, in order, starting at `first`: those that take
// Tab focus and are visible under `root` and enabled.
QList<QWidget*> tab_chain(QWidget* first, const QWidget* root);

// Fixture files.
void write_file(const QString& path, const QByteArray& bytes);
QByteArray random_bytes(qsizetype nbytes);
// A sparse file of 256 GiB of zeros at `path`: a job that packs it cannot end
// by itself while a test runs (minutes at any speed; zeros go through the
// compressor like any data, at its fastest) and takes no disk space. Returns
// the error's text, or an empty string.
QString make_endless_file(const QString& path);
// Whether this process is writing an archive into `dest`: a .part file
// matching part_glob is there, or (Linux, which writes the archive without
// a name until it is complete) a file of this process is open in that folder.
bool writing_into(const QString& dest, const QString& part_glob = QStringLiteral("*.part"));
// n files "f01.txt" ... with a little text each.
void make_files(const QDir& dir, int n);
// File names in dir (no folders), sorted.
QStringList file_names(const QDir& dir);

// Points HOME at a fresh folder that holds a "Desktop" folder, for the rest
// of the process, so that the default destination lies in a temp folder.
// Returns the Desktop folder. On Windows the home folder is the profile's
// and cannot be moved: its Desktop is made if missing and returned.
QString redirect_home_with_desktop(const QString& home);

// Catches the addresses that the program asks the desktop to open, once
// registered with QDesktopServices::setUrlHandler(scheme, catcher, "open").
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls << url; }
};
