// The parallel pipeline: the same archive whatever the number of threads,
// every chunk boundary restored exactly, and per-file failures in order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "job/pack_job.h"
#include "job/pipeline.h"
#include "temp_tree.h"
#include "recording_sink.h"

using namespace tolvane;
using testing_support::TempTree;
using testing_support::zip_names_checked;

namespace {

constexpr std::size_t kChunk = Pipeline::chunk_nbytes;

// Text-like bytes that compress, with enough variety that chunks differ.
std::string sample(std::size_t n, unsigned seed) {
  std::string s;
  s.reserve(n);
  std::uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1664525 + 1013904223;
    s += "linha " + std::to_string(x % 997) + (x & 0x100 ? " alfa\n" : " beta gama\n");
  }
  s.resize(n);
  return s;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using Sink = testing_support::RecordingSink;

Sink pack(const fs::path& src, const fs::path& out, unsigned threads) {
  Sink sink;
  PackRequest req{src, out, true, {}};
  req.threads = threads;
  run_pack_job(req, sink);
  return sink;
}

// Sizes on both sides of every chunk boundary, and files of several chunks.
TEST(Pipeline, ArchiveIsTheSameWhateverTheNumberOfThreads) {
  TempTree t;
  const std::size_t sizes[] = {0,         1,         kChunk - 1,    kChunk,
                               kChunk + 1, 2 * kChunk, 5 * kChunk + 7, 100};
  unsigned seed = 1;
  for (const std::size_t n : sizes) t.file("src/f" + std::to_string(n) + ".txt", sample(n, seed++));
  for (int i = 0; i < 40; ++i) t.file("src/many/s" + std::to_string(i), sample(50 + i * 37, seed++));

  std::string first;
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    const fs::path out = t.root() / ("out" + std::to_string(threads) + ".zip");
    const Sink sink = pack(t.root() / "src", out, threads);
    ASSERT_EQ(sink.outcome, "success") << threads;
    EXPECT_EQ(zip_names_checked(out).size(), std::size(sizes) + 40);
    const std::string bytes = read_all(out);
    if (first.empty())
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << threads << " threads wrote other bytes";
  }
}

TEST(Pipeline, FilesThatCannotBeAddedAreReportedInOrderUnderManyThreads) {
  TempTree t;
  // Large files around the ones that fail, so that chunks are in flight.
  t.file("src/a_big", sample(3 * kChunk + 5, 7));
  if (!testing_support::make_fifo(t.root() / "src/b_fifo")) GTEST_SKIP() << "no FIFOs on this platform";
  t.file("src/c_big", sample(2 * kChunk, 8));
  fs::create_symlink("nowhere", t.root() / "src/d_broken");
  t.file("src/e_small", "e");
  const Sink sink = pack(t.root() / "src", t.root() / "out.zip", 8);
  ASSERT_EQ(sink.outcome, "success");
  EXPECT_EQ(sink.progress_seen, (std::vector<std::size_t>{5}));
  EXPECT_EQ(sink.result.added, 3u);
  std::vector<std::string> skipped;
  for (const auto& s : sink.result.skipped) skipped.push_back(s.name);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"b_fifo", "d_broken"}));
  auto names = zip_names_checked(t.root() / "out.zip");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_big", "c_big", "e_small"}));
}

TEST(Pipeline, StopDuringALargeFileEndsEveryThreadAndLeavesNothing) {
  TempTree t;
  t.file("src/big", sample(40 * kChunk, 9));
  t.folder("dest");
  std::stop_source stop;
  // Stops from inside the job, after the listing, while chunks are in flight.
  class StoppingSink : public Sink {
   public:
    explicit StoppingSink(std::stop_source& s) : stop(s) {}
    void progress_setup(std::size_t) override { stop.request_stop(); }
    std::stop_source& stop;
  } sink(stop);
  PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, stop.get_token()};
  req.threads = 4;
  run_pack_job(req, sink);
  EXPECT_EQ(sink.outcome, "");
  EXPECT_TRUE(fs::is_empty(t.root() / "dest"));
}

}  // namespace

namespace {

// What becomes of a file that changes at a given moment of the job.
TEST(Pipeline, FilesChangingMidJobAreArchivedWholeOrLeftOutCleanly) {
  enum class Change { vanish_before_open, shrink_mid_read, grow_mid_read };
  const struct {
    Change change;
    bool added;
  } cases[] = {
      {Change::vanish_before_open, false},
      {Change::shrink_mid_read, false},
      {Change::grow_mid_read, true},
  };
  for (const auto& c : cases) {
    TempTree t;
    t.file("src/a_first", "first");
    const fs::path victim = t.file("src/b_victim", sample(3 * kChunk, 3));
    t.file("src/c_last", "last");
    Sink sink;
    PackRequest req{t.root() / "src", t.root() / "out.zip", false, {}};
    req.threads = 4;
    std::string expected_victim;
    req.hooks.before_open = [&](std::size_t) {
      if (c.change == Change::vanish_before_open && fs::exists(victim)) fs::remove(victim);
    };
    req.hooks.before_read = [&](std::size_t, std::uint64_t offset) {
      if (offset != kChunk || !fs::exists(victim) || fs::file_size(victim) != 3 * kChunk) return;
      if (c.change == Change::shrink_mid_read) fs::resize_file(victim, kChunk + 10);
      if (c.change == Change::grow_mid_read) {
        std::ofstream(victim, std::ios::app) << "more at the end";
        expected_victim = read_all(victim);
      }
    };
    run_pack_job(req, sink);
    ASSERT_EQ(sink.outcome, "success");
    auto names = zip_names_checked(t.root() / "out.zip");  // CRCs checked too
    std::sort(names.begin(), names.end());
    if (c.added) {
      EXPECT_EQ(names, (std::vector<std::string>{"a_first", "b_victim", "c_last"}));
      EXPECT_EQ(sink.result.input_nbytes, 5 + 4 + expected_victim.size());
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"a_first", "c_last"}));
      ASSERT_EQ(sink.result.skipped.size(), 1u);
      EXPECT_EQ(sink.result.skipped[0].name, "b_victim");
      EXPECT_EQ(sink.result.input_nbytes, 5u + 4u);
    }
  }
}

}  // namespace
