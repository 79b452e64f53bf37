// cancel_latency: how long a packing job takes to stop once asked, at a
// chosen moment of its writing or of its read-back; and how many reports a
// second a whole job makes.
//
//   cancel_latency [--runs N] [--delays-ms A,B,...] [--phase write|check]
//                  SOURCE DEST_FOLDER
//   cancel_latency --rate SOURCE DEST_FOLDER
//
// Latency: each run starts the job (SOURCE into DEST_FOLDER/cancel.zip) on
// a thread of its own and, from another thread as the window does, asks it
// to stop a delay after its phase began (the delays taken in turn): the
// writing begins with the first file, the read-back with its first entry.
// It measures the time from the request to the job's `cancelled` report
// (what the window waits for) and to its return (the window's restore is
// posted right after), then checks that DEST_FOLDER holds nothing. One JSON
// line a run, then the median and worst of each.
// --rate runs the whole job once with the window's interval and prints how
// many `advanced` reports it made, their rate a second, and how many came
// while the listing was under way.
// Wall-clock times: run on a quiet machine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "job/os/paths.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes when each phase begins and when the job confirms a stop; counts
// the reports. Its calls come from the job's threads, one at a time.
class TimingSink : public tolvane::JobSink {
 public:
  void advanced(const tolvane::JobProgress& p) override {
    ++advanced_reports;
    if (!p.listing_done) ++listing_reports;
    const auto now = Clock::now().time_since_epoch().count();
    if (p.input_done_nbytes > 0 || p.files_done > 0) first_or(write_began, now);
    if (p.checked_nbytes > 0 || p.checked_entries > 0) first_or(check_began, now);
  }
  void empty() override { outcome = "empty"; }
  void failure(const tolvane::JobFailure& f) override {
    outcome = std::string("failure: ") + tolvane::kind_name(f.kind) + " " + f.system_text;
  }
  void success(const tolvane::PackResult&) override { outcome = "success"; }
  void cancelled() override {
    cancelled_at = Clock::now();
    outcome = "cancelled";
  }

  std::atomic<Clock::rep> write_began{0}, check_began{0};  // 0: not yet
  std::size_t advanced_reports = 0, listing_reports = 0;
  Clock::time_point cancelled_at;
  std::string outcome;

 private:
  static void first_or(std::atomic<Clock::rep>& at, Clock::rep now) {
    Clock::rep none = 0;
    at.compare_exchange_strong(none, now);
  }
};

struct Run {
  double to_report_ms = -1, to_return_ms = -1;
  std::string outcome;
};

Run cancel_once(const tolvane::PackRequest& base, bool in_check, int delay_ms) {
  std::stop_source stop;
  tolvane::PackRequest req = base;
  req.stop = stop.get_token();
  tolvane::PackSeams seams;
  seams.progress_interval = std::chrono::milliseconds(0);  // phases seen at once
  req.seams = &seams;
  TimingSink sink;
  std::atomic<bool> returned{false};
  Clock::time_point returned_at;
  std::thread job([&] {
    tolvane::run_pack_job(req, sink);
    returned_at = Clock::now();
    returned = true;
  });
  std::atomic<Clock::rep>& phase = in_check ? sink.check_began : sink.write_began;
  while (phase.load() == 0 && !returned)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  Run run;
  if (!returned) {
    const Clock::time_point began{Clock::duration(phase.load())};
    std::this_thread::sleep_until(began + std::chrono::milliseconds(delay_ms));
    const Clock::time_point asked = Clock::now();
    stop.request_stop();
    job.join();
    run.to_return_ms = ms_between(asked, returned_at);
    if (sink.outcome == "cancelled") run.to_report_ms = ms_between(asked, sink.cancelled_at);
  } else {
    job.join();
  }
  run.outcome = sink.outcome;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? -1
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int usage() {
  std::fputs(
      "usage: cancel_latency [--runs N] [--delays-ms A,B,...] [--phase write|check] SOURCE DEST\n"
      "       cancel_latency --rate SOURCE DEST\n",
      stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  std::vector<int> delays{0, 150, 400, 900};
  bool in_check = false, rate = false;
  int arg = 1;
  for (; arg < argc && std::string_view(argv[arg]).rfind("--", 0) == 0; ++arg) {
    const std::string_view opt = argv[arg];
    if (opt == "--runs" && arg + 1 < argc) {
      runs = std::atoi(argv[++arg]);
    } else if (opt == "--delays-ms" && arg + 1 < argc) {
      delays.clear();
      for (std::string_view list = argv[++arg]; !list.empty();) {
        const std::size_t comma = std::min(list.find(','), list.size());
        delays.push_back(std::atoi(std::string(list.substr(0, comma)).c_str()));
        list.remove_prefix(std::min(comma + 1, list.size()));
      }
    } else if (opt == "--phase" && arg + 1 < argc) {
      in_check = std::string_view(argv[++arg]) == "check";
    } else if (opt == "--rate") {
      rate = true;
    } else {
      return usage();
    }
  }
  if (argc - arg != 2 || delays.empty()) return usage();
  tolvane::PackRequest base;
  base.origem = tolvane::path_from_utf8(argv[arg]);
  const fs::path dest = tolvane::path_from_utf8(argv[arg + 1]);
  base.saida = dest / "cancel.zip";

  if (rate) {
    TimingSink sink;
    const auto started = Clock::now();
    tolvane::run_pack_job(base, sink);
    const double seconds = ms_between(started, Clock::now()) / 1000;
    std::printf(
        "{\"outcome\": \"%s\", \"seconds\": %.3f, \"advanced\": %zu, \"advanced_per_s\": %.2f, "
        "\"while_listing\": %zu}\n",
        sink.outcome.c_str(), seconds, sink.advanced_reports, sink.advanced_reports / seconds,
        sink.listing_reports);
    fs::remove(base.saida);
    return sink.outcome == "success" ? 0 : 1;
  }

  std::vector<double> to_report, to_return;
  int failed = 0;
  for (int k = 0; k < runs; ++k) {
    const int delay = delays[static_cast<std::size_t>(k) % delays.size()];
    const Run run = cancel_once(base, in_check, delay);
    const bool left_nothing = fs::is_empty(dest);
    std::printf(
        "{\"phase\": \"%s\", \"delay_ms\": %d, \"outcome\": \"%s\", \"to_report_ms\": %.2f, "
        "\"to_return_ms\": %.2f, \"dest_empty\": %s}\n",
        in_check ? "check" : "write", delay, run.outcome.c_str(), run.to_report_ms,
        run.to_return_ms, left_nothing ? "true" : "false");
    std::fflush(stdout);
    if (run.outcome != "cancelled" || !left_nothing) {
      ++failed;
      for (const auto& e : fs::directory_iterator(dest)) fs::remove(e.path());
      continue;
    }
    to_report.push_back(run.to_report_ms);
    to_return.push_back(run.to_return_ms);
  }
  const auto worst = [](const std::vector<double>& v) {
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
  };
  std::printf(
      "{\"summary\": \"%s\", \"runs\": %zu, \"not_cancelled\": %d, \"to_report_median_ms\": %.2f, "
      "\"to_report_worst_ms\": %.2f, \"to_return_median_ms\": %.2f, \"to_return_worst_ms\": "
      "%.2f}\n",
      in_check ? "check" : "write", to_report.size(), failed, median(to_report), worst(to_report),
      median(to_return), worst(to_return));
  return failed ? 1 : 0;
}
