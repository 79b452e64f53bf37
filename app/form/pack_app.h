// PackApp: the one window of the program. It builds the form inside the
// top-level window it is given and runs the user's actions (pick_origem,
// pick_destino, start, cancel, the footer link, folder drops, folders given
// on the command line or handed over by another start of the program). The
// packing jobs, their queue and their presentation (bar, status, taskbar,
// outcome dialogs, the summary of a queue) belong to jobs_ (job_tracker.h);
// the job itself runs on a background thread.
//
// Ownership: PackApp is a child widget of `root` and owns every control.
// The job's thread, the posts from it and the window's shutdown belong to
// jobs_ (job_thread.h explains that lifetime); the only other thing the
// thread shares with the window is the atomic `busy`.
// Thread rules: everything runs on the UI thread except _zip_worker (worker
// thread) and _ui (any thread). Every change to a control is made on the UI
// thread: the worker only posts calls that make them.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/desktop/keep_awake.h"
#include "app/tracker/job_tracker.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class LinkLabel;
namespace tolvane {
struct PackResult;
struct PackSeams;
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
  // The program's command line, without the program's own name: its
  // arguments are folders (enqueue_folders).
  void start_with_arguments(const QStringList& arguments);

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
  // The same from the engine's whole report: its count of files added, and
  // everything left out, renamed or changed in the dialog's details. In a
  // queue the outcome is kept for the summary instead.
  void _done(const tolvane::PackResult& result);

  // The folder chooser: given the dialog's title, returns the chosen folder
  // or an empty text when cancelled. Replaceable so that tests can drive
  // the choosers' rules on every platform.
  std::function<QString(const QString& title)> choose_folder;

  // Shows the new archives (their absolute paths) selected in the file
  // manager after "Sim". Replaceable so that tests can see what was asked
  // for without a file manager.
  std::function<void(const QStringList& archives)> reveal_archives;

  // Tests only: the engine's knobs for the jobs this window starts (how
  // often it reports, above all); null as users run it. Read when a job
  // starts; must outlive it.
  const tolvane::PackSeams* engine_seams = nullptr;

  // Keeps the computer awake from a job's start to its end (keep_awake.h).
  // Replaceable so that tests can see when it is held and released.
  std::unique_ptr<KeepAwake> keep_awake = system_keep_awake();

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
  // The last folder the source field got from a chooser, a drop or another
  // program: start() takes the field exactly while it still holds it.
  QString origem_given_;
  class Reports;  // the engine's sink on the worker thread (pack_app_job.cpp)

  void build_form();
  QFrame* build_body();
  void wire_actions();
  void set_origem_from(const QString& folder);  // pick_origem's steps 3-4
  void open_site();
  void warn(const char* text);

  // Last member, so that it goes first: its destructor stops the job before
  // anything the job's thread may still use is destroyed.
  JobTracker jobs_;
};
