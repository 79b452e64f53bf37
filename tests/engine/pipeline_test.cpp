// The parallel pipeline: the same archive whatever the number of threads,
// every chunk boundary restored exactly, and per-file failures in order.
#include <gtest/gtest.h>

#include <zlib.h>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include "job/listing/listing.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"
#include "job/pipeline/pipeline.h"
#include "recording_sink.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;
using testing_support::zip_names_checked;

namespace {

constexpr std::size_t chunk_nbytes = Pipeline::chunk_nbytes;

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

Sink pack(const fs::path& src, const fs::path& out, unsigned threads,
          std::size_t whole_max = Pipeline::whole_file_max_nbytes, unsigned readers = 0) {
  Sink sink;
  PackRequest req{src, out, true, {}};
  PackSeams seams;
  req.seams = &seams;
  seams.threads = threads;
  seams.readers = readers;
  seams.whole_file_max_nbytes = whole_max;
  run_pack_job(req, sink);
  return sink;
}

// A bound for whole files that keeps the files on both sides of it small.
constexpr std::size_t small_whole_max = 3 * chunk_nbytes + 100;

// Sizes on both sides of every chunk boundary and of the bound for whole
// files, and files of several chunks; with whole files, and with chunks only.
TEST(Pipeline, ArchiveIsTheSameWhateverTheNumberOfThreads) {
  TempTree t;
  const std::size_t sizes[] = {0,
                               1,
                               chunk_nbytes - 1,
                               chunk_nbytes,
                               chunk_nbytes + 1,
                               2 * chunk_nbytes,
                               small_whole_max - 1,
                               small_whole_max,
                               small_whole_max + 1,
                               5 * chunk_nbytes + 7,
                               100};
  unsigned seed = 1;
  for (const std::size_t n : sizes) t.file("src/f" + std::to_string(n) + ".txt", sample(n, seed++));
  // Small files travel in batches; these fill batches by count (empty
  // files), by bytes, and are cut short by the large files among them.
  for (int i = 0; i < 200; ++i) {
    const std::size_t n = i % 3 == 0 ? 0 : i % 50 == 1 ? 3 * chunk_nbytes + 11 : 50 + i * 37;
    t.file("src/many/s" + std::to_string(i), sample(n, seed++));
  }
  testing_support::read_every_file(t.root() / "src");

  for (const std::size_t whole_max : {small_whole_max, std::size_t{0}}) {
    SCOPED_TRACE(testing::Message() << "whole files up to " << whole_max << " bytes");
    std::string first;
    // Compressing threads, and files read at once ahead of them.
    const std::pair<unsigned, unsigned> rounds[] = {{1, 1}, {2, 8}, {3, 3}, {8, 1}};
    for (const auto [threads, readers] : rounds) {
      // A name of its own: the job never replaces an archive of an earlier round.
      const fs::path out =
          t.root() / ("out-" + std::to_string(whole_max) + "-" + std::to_string(threads) + "-" +
                      std::to_string(readers) + ".zip");
      const Sink sink = pack(t.root() / "src", out, threads, whole_max, readers);
      ASSERT_EQ(sink.outcome, "success") << threads;
      // Every entry in listing order, each with its own file's bytes.
      std::vector<testing_support::ZipEntrySeen> expected;
      for (const ListedFile& f : list_files(t.root() / "src", true)) {
        const std::string content = read_all(f.path());
        expected.push_back({f.name,
                            static_cast<std::uint32_t>(crc32_z(
                                0, reinterpret_cast<const Bytef*>(content.data()), content.size())),
                            content.size()});
      }
      EXPECT_EQ(testing_support::zip_entries_checked(out), expected)
          << threads << " threads, " << readers << " readers";
      const std::string bytes = read_all(out);
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first)
            << threads << " threads, " << readers << " readers wrote other bytes";
    }
  }
}

// A file that DEFLATE would not shrink is stored, as its bytes alone decide:
// one read whole by a probe of it or by its compressed size, one read in
// chunks by its first chunk (a later chunk that does not compress becomes
// stored blocks inside the stream). The archive is the same whatever the
// number of threads.
TEST(Pipeline, StoresWhatDeflateWouldNotShrink) {
  constexpr int stored = 0, deflated = 8;
  constexpr std::size_t small_whole_max = 256 * 1024;  // 2.5 MiB files in chunks
  const std::string text = sample(3 * chunk_nbytes, 5);
  const std::string noise = testing_support::random_bytes(3 * chunk_nbytes, 6);
  std::string repeats;  // random, but each 16 KiB repeated within DEFLATE's reach
  while (repeats.size() < 200'000) repeats += noise.substr(0, 16 * 1024);
  const std::size_t mib = chunk_nbytes;
  const struct {
    std::string name, content;
    int method_whole;   // read whole (the default bound)
    int method_chunks;  // read in chunks, or whole when one chunk
  } files[] = {
      {"empty", "", deflated, deflated},
      {"random-5000", noise.substr(0, 5000), stored, stored},  // too small to probe
      {"random-100000", noise.substr(0, 100'000), stored, stored},
      {"text-100000", text.substr(0, 100'000), deflated, deflated},
      {"random-repeated", repeats, deflated, deflated},
      {"random-2.5MiB", noise.substr(0, 5 * mib / 2), stored, stored},
      {"text-then-random", text.substr(0, mib) + noise.substr(0, 3 * mib / 2), deflated, deflated},
      {"random-then-text", noise.substr(0, mib) + text.substr(0, 3 * mib / 2), deflated, stored},
  };
  TempTree t;
  for (const auto& f : files) t.file("src/" + f.name, f.content);
  testing_support::read_every_file(t.root() / "src");
  for (const std::size_t whole_max : {Pipeline::whole_file_max_nbytes, small_whole_max}) {
    SCOPED_TRACE(testing::Message() << "whole files up to " << whole_max << " bytes");
    std::string first;
    for (const unsigned threads : {1u, 3u}) {
      // A name of its own: the job never replaces an archive of an earlier round.
      const fs::path out =
          t.root() / ("out-" + std::to_string(whole_max) + "-" + std::to_string(threads) + ".zip");
      ASSERT_EQ(pack(t.root() / "src", out, threads, whole_max).outcome, "success");
      const auto methods = testing_support::zip_methods_checked(out);  // CRCs checked too
      for (const auto& f : files)
        EXPECT_EQ(methods.at(f.name),
                  whole_max == small_whole_max ? f.method_chunks : f.method_whole)
            << f.name;
      const std::string bytes = read_all(out);
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << threads << " threads wrote other bytes";
    }
  }
}

TEST(Pipeline, FilesThatCannotBeAddedAreReportedInOrderUnderManyThreads) {
  TempTree t;
  // Large files around the ones that fail, so that chunks are in flight.
  t.file("src/a_big", sample(3 * chunk_nbytes + 5, 7));
  if (!testing_support::make_fifo(t.root() / "src/b_fifo"))
    GTEST_SKIP() << "no FIFOs on this platform";
  t.file("src/c_big", sample(2 * chunk_nbytes, 8));
  fs::create_symlink("nowhere", t.root() / "src/d_broken");
  t.file("src/e_small", "e");
  const Sink sink = pack(t.root() / "src", t.root() / "out.zip", 8);
  ASSERT_EQ(sink.outcome, "success");
  EXPECT_EQ(sink.result.total, 5u);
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
  t.file("src/big", sample(12 * chunk_nbytes, 9));
  t.folder("dest");
  std::stop_source stop;
  // Stops from inside the job once its first chunk is written, while the
  // others are in flight.
  class StoppingSink : public Sink {
   public:
    explicit StoppingSink(std::stop_source& s) : stop(s) {}
    void advanced(const JobProgress& p) override {
      if (p.input_done_nbytes > 0) stop.request_stop();
    }
    std::stop_source& stop;
  } sink(stop);
  PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, stop.get_token()};
  PackSeams seams;
  req.seams = &seams;
  seams.threads = 4;
  seams.progress_interval = std::chrono::milliseconds(0);  // the first chunk reported at once
  run_pack_job(req, sink);
  EXPECT_EQ(sink.outcome, "cancelled");
  EXPECT_TRUE(fs::is_empty(t.root() / "dest"));
}

// A large tree is still being listed while the first files are packed:
// what is listed so far reaches the consumer without waiting for the rest,
// small files included (they travel in batches that would otherwise wait
// to be filled).
TEST(Pipeline, HandsOverTheFilesListedSoFarWithoutWaitingForTheRest) {
  for (const unsigned readers : {1u, 8u}) {
    TempTree t;
    t.file("src/a.txt", "small");
    t.file("src/b.txt", "small too");
    FileFeed feed;
    feed.set_source(open_source_folder(t.root() / "src"));
    feed.add(list_files(t.root() / "src", false), {}, false);  // more to come
    Pipeline pipeline(feed, 2, {}, {}, Pipeline::whole_file_max_nbytes, readers);
    auto first = std::async(std::launch::async, [&] { return pipeline.next(); });
    const bool handed_over = first.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    feed.end();  // either way, so that nothing waits on the listing any more
    ASSERT_TRUE(handed_over) << readers << " readers: held until the listing ends";
    EXPECT_EQ(first.get()->file_index, 0u);
    EXPECT_EQ(pipeline.next()->file_index, 1u);
  }
}

}  // namespace

namespace {

// What becomes of a file that changes at a given moment of the job: a large
// file between two chunks, and a small one between opening and its only
// read; read whole and read in chunks. A file that grows past the bound for
// whole files while read whole is read again in chunks. A small file read
// whole is opened without being examined, the listing's look standing for
// the one at open: changed before its read, it is read again as it has
// become, where a file examined at open and cut short after is left out.
TEST(Pipeline, FilesChangingMidJobAreArchivedWholeOrLeftOutCleanly) {
  enum class Change { vanish_before_open, shrink, grow };
  struct Case {
    Change change;
    std::size_t victim_nbytes;
    std::uint64_t at_offset;  // the read before which the file changes
    std::size_t whole_max;    // the bound for whole files
    bool added;
  };
  std::vector<Case> cases;
  for (const std::size_t whole_max : {std::size_t{0}, Pipeline::whole_file_max_nbytes}) {
    cases.push_back({Change::vanish_before_open, 3 * chunk_nbytes, 0, whole_max, false});
    cases.push_back({Change::shrink, 3 * chunk_nbytes, chunk_nbytes, whole_max, false});
    cases.push_back({Change::grow, 3 * chunk_nbytes, chunk_nbytes, whole_max, true});
    cases.push_back({Change::shrink, 100, 0, whole_max, whole_max != 0});
    cases.push_back({Change::grow, 100, 0, whole_max, true});
  }
  // Grows from just under the bound to past it.
  cases.push_back(
      {Change::grow, 3 * chunk_nbytes + 90, chunk_nbytes, 3 * chunk_nbytes + 100, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "victim of " << c.victim_nbytes << " bytes, change at "
                                    << c.at_offset << ", whole files up to " << c.whole_max);
    TempTree t;
    t.file("src/a_first", "first");
    const fs::path victim = t.file("src/b_victim", sample(c.victim_nbytes, 3));
    t.file("src/c_last", "last");
    Sink sink;
    PackRequest req{t.root() / "src", t.root() / "out.zip", false, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.threads = 4;
    seams.whole_file_max_nbytes = c.whole_max;
    std::string expected_victim;
    const auto listed = list_files(t.root() / "src", false);
    const auto victim_at = std::find_if(listed.begin(), listed.end(),
                                        [](const ListedFile& f) { return f.name == "b_victim"; });
    const std::size_t victim_index = static_cast<std::size_t>(victim_at - listed.begin());
    // Files are opened several at once: the victim vanishes just before its
    // own opening, whatever the others do meanwhile.
    seams.hooks.before_open = [&](std::size_t index) {
      if (index == victim_index && c.change == Change::vanish_before_open && fs::exists(victim))
        fs::remove(victim);
    };
    seams.hooks.before_read = [&](std::size_t index, std::uint64_t offset) {
      if (index != victim_index || offset != c.at_offset || !fs::exists(victim) ||
          fs::file_size(victim) != c.victim_nbytes)
        return;
      if (c.change == Change::shrink) {
        fs::resize_file(victim, c.at_offset + 10);
        expected_victim = read_all(victim);
      }
      if (c.change == Change::grow) {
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
