// PackApp's side of the packing job: the launch on the UI thread, the worker
// on its own thread, the posts between them and what each report shows.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/desktop_dir.h"
#include "app/pack_app.h"
#include "app/taskbar.h"
#include "app/texts.h"
#include "app/work_done.h"
#include "job/launch.h"
#include "job/pack_job.h"
#include "job/paths.h"

namespace {

QString from_utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString path_text(const std::filesystem::path& path) {
  return from_utf8(tolvane::path_to_utf8(path));
}

}  // namespace

// Forwards the engine's reports to the window, each as one post of the
// PackApp method that shows it, in the order they come. The values travel
// in the posted function; nothing here touches a control. Lives on the
// worker thread for one job.
class PackApp::Reports final : public tolvane::JobSink {
 public:
  explicit Reports(PackApp& app) : app_(app) {}

  bool outcome_posted() const { return outcome_posted_; }

  void progress_setup(std::size_t total) override {
    post([total](PackApp& app) { app.show_progress_setup(total); });
  }

  void progress(std::size_t i, std::size_t total) override {
    post([i, total](PackApp& app) { app.show_progress(i, total); });
  }

  void advanced(const tolvane::JobProgress& progress) override {
    post([progress](PackApp& app) { app.show_advance(progress); });
  }

  void cancelled() override {
    outcome_posted_ = true;
    post([](PackApp& app) { app.show_cancelled(); });
  }

  void empty() override {
    outcome_posted_ = true;
    post([](PackApp& app) { app.show_empty(); });
  }

  void failure(const tolvane::JobFailure& failure) override {
    outcome_posted_ = true;
    post([failure](PackApp& app) { app.show_failure(failure); });
  }

  void success(const tolvane::PackResult& result) override {
    outcome_posted_ = true;
    std::vector<std::string> skipped;
    skipped.reserve(result.skipped.size());
    for (const tolvane::SkippedFile& file : result.skipped) skipped.push_back(file.name);
    post([saida = result.saida, total = result.total, mb = texts::mb_of(result.archive_nbytes),
          skipped = std::move(skipped)](PackApp& app) {
      app._done(path_text(saida), total, mb, skipped);
    });
  }

 private:
  template <typename Show>
  void post(Show show) {
    PackApp* app = &app_;
    app_._ui([app, show = std::move(show)] { show(*app); });
  }

  PackApp& app_;
  bool outcome_posted_ = false;
};

void PackApp::warn(const char* text) {
  QMessageBox::warning(root, QString::fromUtf8(texts::title), QString::fromUtf8(text));
}

void PackApp::start() {
  if (busy) return;  // a job runs; the press is ignored without a word
  const tolvane::LaunchPlan plan =
      tolvane::plan_launch(origem->text().toStdString(), destino->text().toStdString(),
                           [] { return desktop_dir().toStdString(); });
  switch (plan.problem) {
    case tolvane::LaunchProblem::bad_origem:
      warn(texts::bad_origem);
      return;
    case tolvane::LaunchProblem::bad_destino:
      warn(texts::bad_destino);
      return;
    case tolvane::LaunchProblem::none:
      break;
  }
  busy = true;
  cancel_asked_ = false;
  focus_before_ = root->focusWidget();
  // Shown before the start button is disabled: focus on the start button
  // passes on to "Cancelar", where Space stops what it started.
  cancel_btn->show();
  btn->setEnabled(false);
  btn->setText(QString::fromUtf8(texts::start_busy));
  focus_after_start_ = root->focusWidget();
  // The thread gets values only; `this` stays valid for as long as it runs
  // (see job_thread.h).
  jobs_.launch([this, origem_text = plan.origem, saida = plan.saida,
                with_subfolders = subpastas->isChecked()](std::stop_token stop) {
    _zip_worker(origem_text, saida, with_subfolders, stop);
  });
}

void PackApp::_zip_worker(const std::string& origem_text, const std::filesystem::path& saida,
                          bool with_subfolders, std::stop_token stop) {
  Reports reports(*this);
  try {
    tolvane::PackRequest request;
    request.origem = tolvane::path_from_utf8(origem_text);
    request.saida = saida;
    request.subpastas = with_subfolders;
    request.stop = stop;
    tolvane::run_pack_job(request, reports);
  } catch (const std::exception& error) {
    // The engine reports its own failures; this catches what escapes it
    // (such as memory running out while posting), so that the form never
    // stays busy and the user still hears of it.
    if (!reports.outcome_posted() && !stop.stop_requested())
      reports.failure({tolvane::FailureKind::internal, error.what()});
  }
  _ui([this] { restore_idle(); });
  busy = false;
}

void PackApp::cancel() {
  if (!busy || cancel_asked_) return;
  cancel_asked_ = true;
  jobs_.request_stop();
}

void PackApp::_ui(std::function<void()> fn) { jobs_.post(std::move(fn)); }

void PackApp::show_progress_setup(std::size_t total) {
  prog->setRange(0, bar_max);
  prog->setValue(0);
  show_on_taskbar(root, TaskbarState::running, 0, bar_max);
  total_ = total;
  count_.clear();
  time_left_.clear();
  remaining_ = RemainingTime();
}

void PackApp::show_progress(std::size_t i, std::size_t total) {
  count_ = texts::progress(i, total);
  show_status();
}

void PackApp::show_advance(const tolvane::JobProgress& progress) {
  // The bar never goes back, even when the job finds more to do than its
  // listing said (a file that grew).
  const int value = std::max(prog->value(), bar_value(progress, bar_max));
  if (value != prog->value()) {
    prog->setValue(value);
    show_on_taskbar(root, TaskbarState::running, value, bar_max);
  }
  remaining_.add(std::chrono::duration<double>(progress.elapsed).count(), done_fraction(progress));
  const auto seconds_left = remaining_.seconds_left();
  const std::string time_left = seconds_left ? texts::time_left(*seconds_left) : std::string();
  if (time_left == time_left_) return;
  time_left_ = time_left;
  show_status();
}

void PackApp::show_status() {
  // Before the fifth file, the count shows only with the time left.
  if (count_.empty() && time_left_.empty()) return;
  status->setText(from_utf8(
      texts::with_time_left(count_.empty() ? texts::progress(0, total_) : count_, time_left_)));
}

void PackApp::show_empty() {
  QMessageBox::information(root, QString::fromUtf8(texts::title),
                           QString::fromUtf8(texts::empty_folder));
}

void PackApp::show_failure(const tolvane::JobFailure& failure) {
  show_on_taskbar(root, TaskbarState::failed, prog->value(), bar_max);
  QMessageBox::critical(root, QString::fromUtf8(texts::title),
                        from_utf8(texts::failure_message(failure)));
  show_on_taskbar(root, TaskbarState::none);
}

void PackApp::show_cancelled() {
  prog->setValue(prog->minimum());
  status->setText(QString::fromUtf8(texts::cancelled));
}

void PackApp::restore_idle() {
  const QWidget* focus_now = root->focusWidget();
  cancel_btn->hide();
  btn->setEnabled(true);
  btn->setText(QString::fromUtf8(texts::start_idle));
  show_on_taskbar(root, TaskbarState::none);
  // Disabling the start button passed focus on down the chain, and hiding
  // "Cancelar" passes it on again, to the footer link, where Enter would open
  // the web page: the user gets it back where it was (the start button, or
  // the field Enter was pressed in), unless they have put it elsewhere since.
  const bool moved_by_user =
      focus_now != nullptr && focus_now != focus_after_start_ && focus_now != cancel_btn;
  if (!moved_by_user && focus_before_ != nullptr && focus_before_->isEnabled())
    focus_before_->setFocus(Qt::OtherFocusReason);
  focus_before_ = nullptr;
  focus_after_start_ = nullptr;
}

void PackApp::_done(const QString& saida, std::size_t total, double mb,
                    const std::vector<std::string>& skipped) {
  const texts::DoneReport report{saida.toStdString(), total, mb, skipped};
  status->setText(from_utf8(texts::done_status(report)));

  QMessageBox question(QMessageBox::Question, QString::fromUtf8(texts::title),
                       from_utf8(texts::done_question(report)), QMessageBox::NoButton, root);
  QPushButton* yes = question.addButton(QString::fromUtf8(texts::answer_yes), QMessageBox::YesRole);
  QPushButton* no = question.addButton(QString::fromUtf8(texts::answer_no), QMessageBox::NoRole);
  question.setDefaultButton(yes);
  question.setEscapeButton(no);
  question.exec();
  if (question.clickedButton() != yes) return;

  // Made absolute because neither a file URL nor another program can use a
  // path relative to this program's working folder.
  reveal_archive(QFileInfo(saida).absoluteFilePath());
}
