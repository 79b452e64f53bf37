// The window's jobs as the user follows them: the queue of folders waiting
// their turn, the job in hand on its background thread, and everything that
// presents them (the start and "Cancelar" buttons' busy state, the bar, the
// status line with the count and the time left, the taskbar button, the
// outcome dialogs, and the one summary at the end of a queue).
//
// Jobs run one at a time, each on every core, in the order their folders
// arrived. A job started alone is presented as it always was: its outcome's
// dialog, then the form idle. Once a second folder is waiting, the run is a
// queue: no dialog interrupts it, each job's outcome is kept, a failure does
// not stop it, and when the last job has ended one dialog sums them all up
// and asks once whether to show the archives. The next job starts only
// once the last one's outcome has been answered: a folder handed over while
// a dialog is open waits for it. "Cancelar" stops the job in hand and
// empties the queue; the job's engine leaves nothing half-made.
//
// How a job runs: launch() sets `busy` and starts `_zip_worker` on a new
// thread with values only (origem, saida, subpastas). The worker runs the
// engine and posts each of its reports through `_ui` as a call of the
// tracker's show_* that presents it, then the job's end, then clears
// `busy` (zip_worker.cpp). The tracker is the posts' target: posts still
// queued when it goes die with it (Qt drops a destroyed object's events).
//
// Ownership: the window owns the tracker and the controls it drives
// (JobControls: they outlive it); the tracker owns the job's thread
// (JobThread), whose destruction stops the job before anything the job may
// use goes away, and the computer's keep-awake request.
// Thread rules: UI thread only, except `_zip_worker` (the job's thread),
// `_ui` (any thread) and `busy` (atomic).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/desktop/folder_protection.h"
#include "app/desktop/keep_awake.h"
#include "app/tracker/job_thread.h"
#include "app/tracker/remaining_time.h"
#include "app/words/texts.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
namespace tolvane {
struct LaunchPlan;
struct PackSeams;
}  // namespace tolvane

// What the tracker drives on the form: the window (the dialogs' parent, the
// taskbar button), the start button (`btn`), "Cancelar", the bar (`prog`),
// the status line, and how to show new archives in the file manager. The
// form owns them all, and they outlive the tracker.
struct JobControls {
  QWidget* window = nullptr;
  QPushButton* btn = nullptr;
  QPushButton* cancel = nullptr;
  QProgressBar* prog = nullptr;
  QLabel* status = nullptr;
  // Shows the archives (absolute paths) selected in the file manager.
  std::function<void(const QStringList& archives)> reveal;
};

class JobTracker : public QObject {
 public:
  // The bar's scale while a job runs: it follows the job's work (work_done.h).
  static constexpr int bar_max = 1000;

  // A folder waiting its turn, with the destination text and the subfolder
  // choice the form showed when it arrived.
  struct Waiting {
    QString folder;
    QString destino;
    bool subpastas = true;
  };

  explicit JobTracker(JobControls controls);
  JobTracker(const JobTracker&) = delete;
  JobTracker& operator=(const JobTracker&) = delete;

  // True from a launch until its worker has posted its last report: a job's
  // thread is running. Set here on the UI thread, cleared by the worker.
  std::atomic<bool> busy{false};

  // True from a launch until the form is idle again: while a job runs, while
  // its outcome is presented and while folders wait. Folders that arrive
  // meanwhile wait.
  bool in_hand() const { return in_hand_ || presenting_; }

  // Starts a job planned from the form (PackApp::start) and switches the
  // form to busy. Only when nothing is in hand.
  void launch(const tolvane::LaunchPlan& plan, bool subpastas);

  // Adds folders to the queue; when nothing is in hand, the first starts.
  // Opens no dialog itself: what the folders bring (a queue's summary when
  // none can start) comes once the UI thread is back in its event loop, so
  // that another start that handed them over hears back first.
  void enqueue(std::vector<Waiting> folders);

  // Folders waiting (not counting the job in hand).
  std::size_t waiting() const { return queue_.size(); }

  // What to ask before the window closes, or "" when it may close without
  // a word: folders wait (they would never be packed), or a queue's
  // outcomes have not been shown yet (its summary would never come), with
  // what the close would stop. A job alone stops without a question.
  std::string close_question() const;

  // "Cancelar" or Escape: stops the job in hand and empties the queue.
  // Nothing when no job runs, or once asked.
  void cancel();

  // The job's thread body: runs the engine on origem into saida, posts
  // every report through _ui (as a call of the show_* below), then the
  // job's end, then clears busy. Never touches a control. `stop` ends the
  // job early, with the engine's `cancelled` report unless it came too late.
  void _zip_worker(const std::string& origem, const std::filesystem::path& saida, bool subpastas,
                   std::stop_token stop = {});

  // Queues fn to run on the UI thread; from any thread, never waits.
  void _ui(std::function<void()> fn) { thread_.post(std::move(fn)); }

  // Presents a finished archive (UI thread): status text, then the question
  // whether to open its folder. `skipped` names the listed files that could
  // not be added (relative to the source, UTF-8).
  void _done(const QString& saida, std::size_t total, double mb,
             const std::vector<std::string>& skipped = {});
  // The same from the engine's whole report: its count of files added, and
  // everything left out, renamed or changed in the dialog's details. In a
  // queue the outcome is kept for the summary instead.
  void _done(const tolvane::PackResult& result);

  // The job's reports, as posted by its thread (UI thread).
  void show_advance(const tolvane::JobProgress& progress);
  void show_empty();
  void show_failure(const tolvane::JobFailure& failure);
  void show_cancelled();
  // The job's last post: the next folder starts, or the queue's summary
  // shows and the form is idle again. While an outcome's dialog is open,
  // the next folder waits for its answer.
  void job_ended();

  // Keeps the computer awake from a job's start to its end (keep_awake.h).
  // Replaceable so that tests can see when it is held and released.
  std::unique_ptr<KeepAwake> keep_awake = system_keep_awake();

  // Whether Windows Security's ransomware protection blocks programs now
  // (folder_protection.h), asked when a job could not create its archive.
  // Replaceable so that tests can set it either way.
  std::function<bool()> folder_protection_on = [] { return folder_protection_blocks(); };

  // Tests only: the engine's knobs for the jobs started from now on (how
  // often it reports, above all); null as users run it. Must outlive them.
  const tolvane::PackSeams* engine_seams = nullptr;

 private:
  bool queue_run() const { return !queue_.empty() || !kept_.empty(); }
  void start_job(const tolvane::LaunchPlan& plan, bool subpastas);
  // Launches waiting folders until one starts; false when none could.
  bool launch_next();
  void show_busy();
  void restore_idle();
  // The listing goes on and has found `found` files so far: the status says
  // so, and the bar moves without a percentage.
  void show_found(std::size_t found);
  // The listing's display ends: the bar gets its scale back, and with
  // `restore` its value and the status line as they were before it.
  void end_finding(bool restore);
  // The listing has ended with `total` files: the bar and the count start
  // from 0 against it.
  void start_counting(std::size_t total);
  void show_status();
  void show_summary();
  void keep(texts::QueueOutcomeKind kind, std::string why = {});
  // An outcome's dialog has been answered (it set presenting_ before it
  // opened): a folder that became due meanwhile starts now.
  void end_presenting();
  // Starts the first waiting folder that can start, the form busy.
  void start_waiting();
  void present_done(const texts::DoneReport& report, const std::string& details);

  const JobControls controls_;
  bool in_hand_ = false;
  bool cancel_asked_ = false;
  bool presenting_ = false;  // an outcome's dialog is open
  // A folder became due while that dialog was open (the job ended with
  // folders waiting, or folders arrived at an idle form): it starts once
  // the dialog is answered.
  bool next_after_answer_ = false;

  std::deque<Waiting> queue_;
  std::vector<texts::QueueOutcome> kept_;  // outcomes of this queue, in order
  std::vector<std::string> dropped_;       // folders a cancel took off the queue
  std::string folder_;                     // the job in hand's source, UTF-8

  // Where keyboard focus was when the first job started, and where the
  // start of the job left it: disabling the start button passes focus on
  // (to "Cancelar"), and restore_idle gives it back unless the user has put
  // it somewhere else meanwhile.
  QPointer<QWidget> focus_before_;
  QPointer<QWidget> focus_after_start_;

  // The job in hand, as the status shows it.
  // Files found while it lists; set while the listing's display is up.
  std::optional<std::size_t> found_;
  QString status_before_;  // the status and the bar before that
  int bar_before_ = 0;
  bool counting_ = false;  // its listing has ended
  std::size_t total_ = 0;  // files listed
  std::string count_;      // the last "{i}/{total} ficheiros..." shown
  std::string time_left_;  // "cerca de ...", or empty
  // "A transferir da nuvem: ..." while it waits for a file in the cloud,
  // else empty; and whether the line has shown such words since the job
  // started (then the count replaces them when the wait ends).
  std::string fetching_;
  bool fetch_shown_ = false;
  RemainingTime remaining_;

  // Last member, so that it goes first: its destructor stops the job before
  // anything the job's thread may still use is destroyed.
  JobThread thread_;
};
