// PackApp: the one window of the program. It builds the form inside the
// top-level window it is given, runs the user's actions (pick_origem,
// pick_destino, start, cancel, the footer link, folder drops, a folder
// given on the command line) and presents
// the reports of the packing job, which runs on a background thread: the bar
// follows the job's work, and the status its count of files and, for a long
// job, the time left.
//
// Ownership: PackApp is a child widget of `root` and owns every control.
// The job's thread, the posts from it and the window's shutdown belong to
// one member, jobs_ (job_thread.h explains that lifetime); the only other
// thing the thread shares with the window is the atomic `busy`.
// Thread rules: everything runs on the UI thread except _zip_worker (worker
// thread) and _ui (any thread). Every change to a control is made by a
// PackApp method on the UI thread: the worker only posts calls of them.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/job_thread.h"
#include "app/remaining_time.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class LinkLabel;
namespace tolvane {
struct JobFailure;
struct JobProgress;
}  // namespace tolvane

class PackApp : public QWidget {
  Q_OBJECT

 public:
  // Builds the form in root and sets root's title, size and flags.
  explicit PackApp(QWidget* root);

  // User actions (UI thread).
  void pick_origem();
  void pick_destino();
  void start();
  // "Cancelar" or Escape while a job runs: asks the job to stop. The form
  // says so only once the job has confirmed that nothing was published; a
  // request that comes too late ends in the usual success. Does nothing
  // when no job runs, or once asked.
  void cancel();
  // The program's command line, without the program's own name. One
  // argument is a folder to pack: the source field gets it (made absolute,
  // with the platform's separators) and the job starts as the start button
  // starts it, checks and warnings included. Several arguments fill the field
  // with them, joined by spaces, and get the warning for a bad source. None:
  // nothing happens.
  void start_with_arguments(const QStringList& arguments);
  // Folders to pack that come from outside the window: this start's command
  // line, or another start's (single_instance.h). For now the command line's
  // rule above.
  void enqueue_folders(const QStringList& folders);

  // The bar's scale while a job runs: it follows the job's work (work_done.h).
  static constexpr int bar_max = 1000;

  // The job's thread body: runs the engine, posts every report through _ui
  // (as a call of the method below that shows it), then the restore of the
  // start button, then clears busy. Never touches a control. `stop` ends the
  // job early, with the engine's `cancelled` report unless it came too late.
  void _zip_worker(const std::string& origem, const std::filesystem::path& saida, bool subpastas,
                   std::stop_token stop = {});

  // Queues fn to run on the UI thread; from any thread, never waits.
  void _ui(std::function<void()> fn);

  // Presents a finished archive (UI thread): status text, then the question
  // whether to open its folder. `skipped` names the listed files that could
  // not be added (relative to the source, UTF-8).
  void _done(const QString& saida, std::size_t total, double mb,
             const std::vector<std::string>& skipped = {});

  // The folder chooser: given the dialog's title, returns the chosen folder
  // or an empty text when cancelled. Replaceable so that tests can drive
  // the choosers' rules on every platform.
  std::function<QString(const QString& title)> choose_folder;

  // Shows the new archive (its absolute path) in the file manager after
  // "Sim". Replaceable so that tests can see what was asked for without a
  // file manager.
  std::function<void(const QString& archive)> reveal_archive;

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

  // True from a launch until its worker has posted the restore.
  std::atomic<bool> busy{false};

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class Reports;  // the engine's sink on the worker thread (pack_app_job.cpp)

  void build_form();
  QFrame* build_body();
  void wire_actions();
  void set_origem_from(const QString& folder);  // pick_origem's steps 3-4
  void open_site();
  void warn(const char* text);

  // The job's reports as the form shows them (UI thread, posted by Reports).
  void show_progress_setup(std::size_t total);
  void show_progress(std::size_t i, std::size_t total);
  void show_advance(const tolvane::JobProgress& progress);
  void show_empty();
  void show_failure(const tolvane::JobFailure& failure);
  void show_cancelled();
  void restore_idle();
  // The count and, when there is one, the time left.
  void show_status();

  // Where keyboard focus was when the job started, and where the start of
  // the job left it: disabling the start button passes focus on (to
  // "Cancelar"), and restore_idle gives it back unless the user has put it
  // somewhere else meanwhile.
  QPointer<QWidget> focus_before_;
  QPointer<QWidget> focus_after_start_;

  // The job in hand, as the status shows it (UI thread).
  bool cancel_asked_ = false;
  std::size_t total_ = 0;  // files listed
  std::string count_;      // the last "{i}/{total} ficheiros..." shown
  std::string time_left_;  // "cerca de ...", or empty
  RemainingTime remaining_;

  // Last member, so that it goes first: its destructor stops the job before
  // anything the job's thread may still use is destroyed.
  JobThread jobs_{this};
};
