// PackApp: the one window of the program. It builds the form inside the
// top-level window it is given, runs the user's actions (pick_origem,
// pick_destino, start, the footer link, folder drops) and presents the
// reports of the packing job, which runs on a background thread.
//
// Ownership: PackApp is a child widget of `root` and owns every control.
// Each job's thread is detached; it shares with the window only the
// GuardedPoster and a JobControl (both through shared_ptr) and the atomic
// `busy`.
// Thread rules: everything runs on the UI thread except _zip_worker (worker
// thread) and _ui (any thread). The worker never touches a control.
// Shutdown: the destructor stops posting, asks the running job to stop (the
// engine then removes its temporary archive) and waits a short bounded time
// for the worker to end; if it does not, the process ends at once without
// running further destructors, so that no worker ever runs into a destroyed
// window.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class GuardedPoster;
class LinkLabel;
namespace tolvane {
class JobControl;
}

class PackApp : public QWidget {
  Q_OBJECT

 public:
  // Builds the form in root and sets root's title, size and flags.
  explicit PackApp(QWidget* root);
  ~PackApp() override;

  // User actions (UI thread).
  void pick_origem();
  void pick_destino();
  void start();

  // The job's thread body: runs the engine, posts every report through _ui,
  // then the restore of the start button, then clears busy. Never touches a
  // control. `stop` ends the job early (nothing more is reported then).
  void _zip_worker(const std::string& origem,
                   const std::filesystem::path& saida, bool subpastas,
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

  // Bound values and controls (UI thread only).
  QWidget* root;
  QLineEdit* origem = nullptr;
  QLineEdit* destino = nullptr;
  QCheckBox* subpastas = nullptr;
  QPushButton* btn = nullptr;
  QProgressBar* prog = nullptr;
  QLabel* status = nullptr;
  LinkLabel* link = nullptr;

  // True from a launch until its worker has posted the restore.
  std::atomic<bool> busy{false};

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_form();
  void wire_actions();
  void set_origem_from(const QString& folder);  // pick_origem's steps 3-4
  void open_site();
  void restore_idle();
  void warn(const char* text);

  std::shared_ptr<GuardedPoster> poster_;
  std::shared_ptr<tolvane::JobControl> job_;  // the latest job, if any
};
