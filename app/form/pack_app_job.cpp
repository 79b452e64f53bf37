// PackApp's side of the packing job: the launch on the UI thread, the worker
// on its own thread, and the posts between them (what each report shows is
// JobTracker's).
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <exception>

#include "app/desktop/desktop_dir.h"
#include "app/form/pack_app.h"
#include "app/words/texts.h"
#include "job/launch.h"
#include "job/os/paths.h"
#include "job/pack_job.h"

// Forwards the engine's reports to the window, each as one post of the
// JobTracker method that shows it, in the order they come. The values travel
// in the posted function; nothing here touches a control. Lives on the
// worker thread for one job.
class PackApp::Reports final : public tolvane::JobSink {
 public:
  explicit Reports(PackApp& app) : app_(app) {}

  bool outcome_posted() const { return outcome_posted_; }

  void advanced(const tolvane::JobProgress& progress) override {
    post([progress](JobTracker& jobs) { jobs.show_advance(progress); });
  }

  void cancelled() override {
    outcome_posted_ = true;
    post([](JobTracker& jobs) { jobs.show_cancelled(); });
  }

  void empty() override {
    outcome_posted_ = true;
    post([](JobTracker& jobs) { jobs.show_empty(); });
  }

  void failure(const tolvane::JobFailure& failure) override {
    outcome_posted_ = true;
    post([failure](JobTracker& jobs) { jobs.show_failure(failure); });
  }

  void success(const tolvane::PackResult& result) override {
    outcome_posted_ = true;
    PackApp* app = &app_;
    app_._ui([app, result] { app->_done(result); });
  }

 private:
  template <typename Show>
  void post(Show show) {
    PackApp* app = &app_;
    app_._ui([app, show = std::move(show)] { show(app->jobs_); });
  }

  PackApp& app_;
  bool outcome_posted_ = false;
};

void PackApp::warn(const char* text) {
  QMessageBox::warning(root, QString::fromUtf8(texts::title), QString::fromUtf8(text));
}

void PackApp::start() {
  // A job is in hand; the press is ignored without a word.
  if (busy || jobs_.in_hand()) return;
  // A folder the field got from a chooser, a drop or another program is
  // taken as it came; once the user edits it, it is typed text.
  const auto origem_text =
      origem->text() == origem_given_ ? tolvane::OrigemText::exact : tolvane::OrigemText::typed;
  const tolvane::LaunchPlan plan = tolvane::plan_launch(
      origem->text().toStdString(), destino->text().toStdString(),
      [] { return desktop_dir().toStdString(); }, tolvane::local_now, origem_text);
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
  jobs_.launch(plan, subpastas->isChecked());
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
    request.seams = engine_seams;
    tolvane::run_pack_job(request, reports);
  } catch (const std::exception& error) {
    // The engine reports its own failures; this catches what escapes it
    // (such as memory running out while posting), so that the form never
    // stays busy and the user still hears of it.
    if (!reports.outcome_posted() && !stop.stop_requested())
      reports.failure({tolvane::FailureKind::internal, error.what()});
  }
  _ui([this] { jobs_.job_ended(); });
  busy = false;
}

void PackApp::cancel() { jobs_.cancel(); }

void PackApp::_ui(std::function<void()> fn) { jobs_.post(std::move(fn)); }

void PackApp::_done(const QString& saida, std::size_t total, double mb,
                    const std::vector<std::string>& skipped) {
  jobs_.present_done(texts::DoneReport{saida.toStdString(), total, mb, skipped}, {});
}

void PackApp::_done(const tolvane::PackResult& result) { jobs_.show_success(result); }
