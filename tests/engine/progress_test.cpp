// The job's `advanced` reports: facts that only grow, move inside a large
// file and inside its read-back, end exact, and stay few.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "job/listing/listing.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"
#include "job/pipeline/pipeline.h"
#include "job/progress_meter.h"
#include "recording_sink.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

using RecordingSink = testing_support::RecordingSink;

// One large file (read and checked in chunks) among many small ones, of
// which one grows after it was listed and one vanishes. All in one folder:
// its listing ends with its files, so that every step is reported.
struct Fixture {
  TempTree t;
  PackSeams seams;
  std::uint64_t listed_nbytes = 0;
  std::size_t big_index = 0, grows_index = 0, vanishes_index = 0;

  Fixture() {
    std::string text;
    for (int i = 0; text.size() < 9u * 1024 * 1024; ++i)
      text += "linha " + std::to_string(i) + "\n";
    t.file("src/big.txt", text);
    for (int i = 0; i < 150; ++i)
      t.file("src/f" + std::to_string(i),
             text.substr(static_cast<std::size_t>(i) * 997, static_cast<std::size_t>(i) * 37));
    t.file("src/grows.txt", "small");
    t.file("src/vanishes.txt", "gone before it is read");
    const std::vector<ListedFile> files = list_files(t.root() / "src", true);
    for (std::size_t i = 0; i < files.size(); ++i) {
      listed_nbytes += files[i].size_nbytes;
      if (files[i].name == "big.txt") big_index = i;
      if (files[i].name == "grows.txt") grows_index = i;
      if (files[i].name == "vanishes.txt") vanishes_index = i;
    }
  }

  // The fixture's seams: read back or not, and the changes above.
  PackRequest request(bool verify) {
    PackRequest req{
        t.root() / "src", t.root() / ("out" + std::to_string(verify) + ".zip"), true, {}};
    req.seams = &seams;
    seams.verify = verify;
    seams.hooks.before_open = [this](std::size_t index) {
      if (index == grows_index) std::ofstream(t.root() / "src/grows.txt", std::ios::app) << "more";
      if (index == vanishes_index) fs::remove(t.root() / "src/vanishes.txt");
    };
    return req;
  }
};

TEST(JobProgress, GrowsOnlyMovesInsideLargeFilesAndEndsExact) {
  for (const bool verify : {true, false}) {
    Fixture f;
    PackRequest req = f.request(verify);
    f.seams.progress_interval = std::chrono::milliseconds(0);  // every step
    RecordingSink sink;
    run_pack_job(req, sink);
    ASSERT_EQ(sink.outcome, "success") << verify;
    ASSERT_EQ(sink.result.skipped.size(), 1u) << "the file that vanished";
    const std::vector<JobProgress>& a = sink.advances;
    ASSERT_GT(a.size(), 100u);

    JobProgress before{};
    std::size_t inside_big = 0, inside_check = 0;
    for (const JobProgress& p : a) {
      // One folder: its listing ends with its files, before any is taken.
      EXPECT_TRUE(p.listing_done);
      EXPECT_EQ(p.files_total, 153u);
      EXPECT_EQ(p.input_total_nbytes, f.listed_nbytes);
      EXPECT_GE(p.elapsed, before.elapsed);
      EXPECT_GE(p.files_done, before.files_done);
      EXPECT_GE(p.input_done_nbytes, before.input_done_nbytes);
      EXPECT_GE(p.checked_entries, before.checked_entries);
      EXPECT_GE(p.checked_nbytes, before.checked_nbytes);
      EXPECT_LE(p.files_done, p.files_total);
      EXPECT_LE(p.input_done_nbytes, p.input_total_nbytes);
      EXPECT_LE(p.checked_entries, p.check_total_entries);
      EXPECT_LE(p.checked_nbytes, p.check_total_nbytes);
      if (p.files_done == f.big_index && p.input_done_nbytes > before.input_done_nbytes)
        ++inside_big;
      if (p.checked_entries == before.checked_entries && p.checked_nbytes > before.checked_nbytes)
        ++inside_check;
      before = p;
    }
    // 9 MiB read in chunks, and inflated back part by part (a part is a
    // chunk's compressed form): one step each, the last perhaps merged into
    // the file's own step.
    const std::size_t chunks = 9u * 1024 * 1024 / Pipeline::chunk_nbytes;
    EXPECT_GE(inside_big, chunks - 1);
    EXPECT_GE(inside_check, verify ? chunks - 1 : 0u);
    if (!verify) {
      EXPECT_EQ(a.back().check_total_nbytes, 0u);
    }

    // The last report, made before the success: everything done, the
    // read-back over what the archive holds.
    const JobProgress& last = a.back();
    EXPECT_FALSE(sink.advanced_after_outcome);
    EXPECT_EQ(last.files_done, last.files_total);
    EXPECT_EQ(last.input_done_nbytes, last.input_total_nbytes);
    EXPECT_EQ(last.checked_entries, verify ? sink.result.added : 0u);
    EXPECT_EQ(last.check_total_entries, last.checked_entries);
    EXPECT_EQ(last.checked_nbytes, verify ? sink.result.input_nbytes : 0u);
    EXPECT_EQ(last.check_total_nbytes, last.checked_nbytes);
  }
}

TEST(JobProgress, ReportsStayFewWhateverTheNumberOfSteps) {
  Fixture f;
  PackRequest req = f.request(true);  // the default interval
  RecordingSink sink;
  const auto started = std::chrono::steady_clock::now();
  run_pack_job(req, sink);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(sink.outcome, "success");
  // One report per interval at most, and the exact last one.
  const auto intervals = elapsed / f.seams.progress_interval;
  EXPECT_LE(sink.advances.size(), static_cast<std::size_t>(intervals) + 1)
      << std::chrono::duration<double>(elapsed).count() << " s";
  ASSERT_FALSE(sink.advances.empty());
  EXPECT_EQ(sink.advances.back().files_done, 153u);
}

// Keeps the reports of a meter whose own thread reports while a test reads
// them.
struct LockedSink final : JobSink {
  void advanced(const JobProgress& p) override {
    const std::lock_guard lock(mutex);
    advances.push_back(p);
  }
  void empty() override {}
  void failure(const JobFailure&) override {}
  void success(const PackResult&) override {}
  void cancelled() override {}
  std::mutex mutex;
  std::vector<JobProgress> advances;
};

// The waits for files in the cloud, told to the meter alone (as the job's
// reading threads tell it): reported while nothing else moves, with the
// first file in list order named, and their time kept apart from the job's
// own, counted once however many overlap.
TEST(JobProgress, CloudWaitsAreReportedAndTimedApart) {
  LockedSink sink;
  const auto started = ProgressMeter::Clock::now();
  ProgressMeter meter(sink, std::chrono::milliseconds(10), started, false);
  meter.listed(4, 4000, true);
  meter.file_read(1000, 1000);
  meter.file_done(1000);
  // Three at once: the job waits for the first in list order, neither the
  // first begun nor the last.
  meter.cloud_wait_starts(3, "nuvem/c.txt");
  meter.cloud_wait_starts(2, "nuvem/b.txt");
  meter.cloud_wait_starts(4, "nuvem/d.txt");
  const auto reports = [&sink] {
    const std::lock_guard lock(sink.mutex);
    return sink.advances.size();
  };
  // Nothing else is told meanwhile: the meter reports on its own.
  const std::size_t both_from = reports();
  const auto deadline = started + std::chrono::seconds(10);
  while (reports() < both_from + 3 && ProgressMeter::Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::size_t both_to = reports();
  EXPECT_GE(both_to, both_from + 3);
  meter.cloud_wait_ends(2, true);
  meter.cloud_wait_ends(4, true);
  meter.cloud_wait_ends(3, false);  // cut short: not fetched
  const auto went_by = ProgressMeter::Clock::now() - started;
  meter.file_read(1000, 1000);
  meter.file_done(1000);
  meter.finish();
  const std::lock_guard lock(sink.mutex);
  const JobProgress& last = sink.advances.back();
  EXPECT_EQ(last.cloud_fetching, "");
  EXPECT_EQ(last.cloud_files_fetched, 2u);
  EXPECT_EQ(last.files_done, 2u);
  // The waits overlapped from the start: counted once, never more than the
  // time that went by; at least the time they surely lasted.
  EXPECT_LE(last.cloud_wait, last.elapsed);
  EXPECT_GE(last.cloud_wait, std::chrono::milliseconds(60));
  EXPECT_LE(last.cloud_wait, went_by);
  // While they waited, the first in list order was named, its time going on.
  for (std::size_t i = both_from; i < both_to; ++i)
    EXPECT_EQ(sink.advances[i].cloud_fetching, "nuvem/b.txt") << i;
  EXPECT_GT(sink.advances[both_to - 1].elapsed, sink.advances[both_from].elapsed);
  // Every report: the time apart never goes back, the count only grows.
  JobProgress before{};
  for (const JobProgress& p : sink.advances) {
    EXPECT_GE(p.cloud_wait, before.cloud_wait);
    EXPECT_GE(p.cloud_files_fetched, before.cloud_files_fetched);
    before = p;
  }
}

}  // namespace
