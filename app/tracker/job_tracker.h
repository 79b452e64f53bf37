// The window's jobs as the user follows them: the queue of folders waiting
// their turn, the job in hand, and everything that presents them (the start
// and "Cancelar" buttons' busy state, the bar, the status line with the
// count and the time left, the taskbar button, the outcome dialogs, and the
// one summary at the end of a queue).
//
// Jobs run one at a time, each on every core, in the order their folders
// arrived. A job started alone is presented as it always was: its outcome's
// dialog, then the form idle. Once a second folder is waiting, the run is a
// queue: no dialog interrupts it, each job's outcome is kept, a failure does
// not stop it, and when the last job has ended one dialog sums them all up
// and asks once whether to show the archives. "Cancelar" stops the job in
// hand and empties the queue; the job's engine leaves nothing half-made.
//
// Ownership: a member of PackApp, whose controls it drives (they outlive
// it); it owns the job's thread (JobThread), whose destruction stops the job
// before anything the job may use goes away. Reports reach it as posts to
// the window (PackApp::_ui), one per report.
// Thread rules: UI thread only, except post() (any thread).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/tracker/job_thread.h"
#include "app/tracker/remaining_time.h"
#include "app/words/texts.h"

class PackApp;
namespace tolvane {
struct JobFailure;
struct JobProgress;
struct LaunchPlan;
struct PackResult;
}  // namespace tolvane

class JobTracker {
 public:
  // A folder waiting its turn, with the destination text and the subfolder
  // choice the form showed when it arrived.
  struct Waiting {
    QString folder;
    QString destino;
    bool subpastas = true;
  };

  // The job's body on its thread: origem, saida, subpastas, stop.
  using Worker =
      std::function<void(const std::string&, const std::filesystem::path&, bool, std::stop_token)>;

  // `app` holds the controls, `busy` and the reveal hook; `worker` is run
  // on a new thread for each job.
  JobTracker(PackApp& app, Worker worker);
  JobTracker(const JobTracker&) = delete;
  JobTracker& operator=(const JobTracker&) = delete;

  // True from a launch until the form is idle again: while a job runs and
  // while its outcome is presented. Folders that arrive meanwhile wait.
  bool in_hand() const { return in_hand_; }

  // Starts a job planned from the form (PackApp::start) and switches the
  // form to busy. Only when nothing is in hand.
  void launch(const tolvane::LaunchPlan& plan, bool subpastas);

  // Adds folders to the queue; when nothing is in hand, the first starts.
  void enqueue(std::vector<Waiting> folders);

  // Folders waiting (not counting the job in hand).
  std::size_t waiting() const { return queue_.size(); }

  // "Cancelar" or Escape: stops the job in hand and empties the queue.
  // Nothing when no job runs, or once asked.
  void cancel();

  // Queues fn to run on the window's thread; from any thread, never waits.
  void post(std::function<void()> fn) { thread_.post(std::move(fn)); }

  // The job's reports, as posted by its thread (UI thread).
  void show_advance(const tolvane::JobProgress& progress);
  void show_empty();
  void show_failure(const tolvane::JobFailure& failure);
  void show_cancelled();
  void show_success(const tolvane::PackResult& result);
  // The job's last post: the next folder starts, or the queue's summary
  // shows and the form is idle again.
  void job_ended();

  // A finished archive presented alone: status text, then the question
  // whether to show it, with the whole list of what was left out, renamed
  // or changed in the dialog's details.
  void present_done(const texts::DoneReport& report, const std::string& details);

 private:
  bool queue_run() const { return !queue_.empty() || !kept_.empty(); }
  void start_job(const tolvane::LaunchPlan& plan, bool subpastas);
  // Launches waiting folders until one starts; false when none could.
  bool launch_next();
  void show_busy();
  // The listing has ended with `total` files: the bar and the count start
  // from 0 against it.
  void start_counting(std::size_t total);
  void restore_idle();
  void show_status();
  void show_summary();
  void keep(texts::QueueOutcomeKind kind, std::string why = {});

  PackApp& app_;
  Worker worker_;
  bool in_hand_ = false;
  bool cancel_asked_ = false;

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
  bool counting_ = false;  // its listing has ended
  std::size_t total_ = 0;  // files listed
  std::string count_;      // the last "{i}/{total} ficheiros..." shown
  std::string time_left_;  // "cerca de ...", or empty
  RemainingTime remaining_;

  // Last member, so that it goes first: its destructor stops the job before
  // anything the job's thread may still use is destroyed.
  JobThread thread_;
};
