// PackApp: the one window of the program, as a form. It builds the form
// inside the top-level window it is given and runs the user's actions
// (pick_origem, pick_destino, start, cancel, the footer link, folder drops,
// folders given on the command line or handed over by another start of the
// program). The packing jobs, their queue and their presentation (bar,
// status, taskbar, outcome dialogs, the summary of a queue) belong to the
// job tracker (job_tracker.h), which the form hands the few controls it
// drives; the tracker knows nothing of the form.
//
// Ownership: PackApp is a child widget of `root` and owns every control and
// the tracker, which it destroys first: that stops a running job before
// anything it may use goes away (job_thread.h).
// Thread rules: UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/tracker/job_tracker.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class LinkLabel;

class PackApp : public QWidget {
  Q_OBJECT

 public:
  // Builds the form in root and sets root's title, size and flags.
  explicit PackApp(QWidget* root);

  // User actions (UI thread).
  void pick_origem();
  void pick_destino();
  void start();
  // "Cancelar" or Escape while a job runs: asks the job to stop and empties
  // the queue. The form says so only once the job has confirmed that nothing
  // was published; a request that comes too late ends in the usual success.
  // Does nothing when no job runs, or once asked.
  void cancel();
  // Folders to pack, from the command line, from another start of the
  // program, or dropped while a job runs. Each is taken as given, made
  // absolute against the working folder. With nothing in hand, one folder
  // is packed as the start button packs the source field: the field gets it
  // (with the platform's separators) and the job starts, checks and warnings
  // included. Several folders, or any while a job is in hand, wait in the
  // queue and are packed one after another, with the destination and the
  // subfolder choice the form shows now; one summary ends the queue, which
  // also names what was not a folder. None: nothing happens.
  void enqueue_folders(const QStringList& folders);
  // Folders handed over by another start of the program: taken as
  // enqueue_folders takes them, but at once, with no dialog opened before
  // this returns (a warning about them comes after), so that the other
  // start can be answered that they are in hand. False, and nothing taken,
  // while the window is closing (its close question is open, or it has
  // been closed): the other start then packs them itself.
  bool take_handed_over(const QStringList& folders);
  // The program's command line, without the program's own name: its
  // arguments are folders (enqueue_folders).
  void start_with_arguments(const QStringList& arguments);

  // The jobs this window starts: their tracker, whose `busy` says whether a
  // job's thread runs (tests look).
  JobTracker& jobs() { return *jobs_; }

  // The folder chooser: given the dialog's title, returns the chosen folder
  // or an empty text when cancelled. Replaceable so that tests can drive
  // the choosers' rules on every platform.
  std::function<QString(const QString& title)> choose_folder;

  // Shows the new archives (their absolute paths) selected in the file
  // manager after "Sim". Replaceable so that tests can see what was asked
  // for without a file manager.
  std::function<void(const QStringList& archives)> reveal_archives;

  // Bound values and controls (UI thread only).
  QWidget* root;
  QLineEdit* origem = nullptr;
  QLineEdit* destino = nullptr;
  QCheckBox* subpastas = nullptr;
  QPushButton* btn = nullptr;
  QProgressBar* prog = nullptr;
  QLabel* status = nullptr;
  QPushButton* cancel_btn = nullptr;  // shown only while a job runs
  LinkLabel* link = nullptr;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Closing the window while folders wait their turn, or before a queue's
  // outcomes have been shown, asks first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The last folder the source field got from a chooser, a drop or another
  // program: start() takes the field exactly while it still holds it.
  QString origem_given_;

  void build_form();
  QFrame* build_body();
  void wire_actions();
  void set_origem_from(const QString& folder);  // pick_origem's steps 3-4
  void open_site();
  enum class Warn { now, after_return };
  // start() with the warning about a bad folder shown now, or once the UI
  // thread is back in its event loop.
  void start_from_fields(Warn when);
  void warn(const char* text);
  std::vector<JobTracker::Waiting> waiting_from(const QStringList& folders) const;
  // True when the window may close: nothing would go unseen, or the user
  // says that it may (the tracker's close_question).
  bool may_close();
  // The window is closing, or asking whether it may: no hand-over is taken.
  bool closing_ = false;

  // Last member, so that it goes first: its destructor stops the job before
  // anything the job's thread may still use is destroyed. Made once the
  // controls it drives exist.
  std::unique_ptr<JobTracker> jobs_;
};
