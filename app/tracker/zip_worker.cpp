// The job's thread: `_zip_worker` runs the engine and posts each of its
// reports to the tracker, in the order they come, then the job's end. The
// values travel in the posted functions; nothing here touches a control.
#include <exception>

#include "app/tracker/job_tracker.h"
#include "job/os/paths.h"
#include "job/pack_job.h"

namespace {

// The engine's sink for one job, on the job's threads: each report becomes
// one post of the tracker's show_* that presents it.
class Reports final : public tolvane::JobSink {
 public:
  explicit Reports(JobTracker& jobs) : jobs_(jobs) {}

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
    post([result](JobTracker& jobs) { jobs._done(result); });
  }

 private:
  template <typename Show>
  void post(Show show) {
    JobTracker* jobs = &jobs_;
    jobs_._ui([jobs, show = std::move(show)] { show(*jobs); });
  }

  JobTracker& jobs_;
  bool outcome_posted_ = false;
};

}  // namespace

void JobTracker::_zip_worker(const std::string& origem_text, const std::filesystem::path& saida,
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
  _ui([this] { job_ended(); });
  busy = false;
}
