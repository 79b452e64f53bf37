// The job's reports and what it leaves on disk, for its outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "job/launch.h"
#include "job/os/paths.h"
#include "job/os/platform.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"
#include "recording_sink.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;
using testing_support::zip_names_checked;

namespace {

using RecordingSink = testing_support::RecordingSink;

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

RecordingSink run(const fs::path& origem, const fs::path& saida, bool subpastas = true) {
  RecordingSink sink;
  run_pack_job({origem, saida, subpastas, {}}, sink);
  return sink;
}

// Every file handled is reported against the listing's totals, and the
// last report before the success is exact (the window shows a count line
// from them).
TEST(PackJob, ReportsEveryFileHandledAndEndsExact) {
  for (const int files : {12, 5, 1}) {
    TempTree t;
    for (int i = 0; i < files; ++i) t.file("src/f" + std::to_string(i) + ".txt", "data");
    PackSeams seams;
    seams.progress_interval = std::chrono::milliseconds(0);  // every step reported
    RecordingSink sink;
    run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}, &seams}, sink);
    EXPECT_EQ(sink.log, std::vector<std::string>{"success"}) << files << " files";
    const auto n = static_cast<std::size_t>(files);
    std::vector<std::size_t> done;
    for (const JobProgress& p : sink.advances) {
      EXPECT_TRUE(p.listing_done) << "one folder: listed whole before any file is taken";
      EXPECT_EQ(p.files_total, n);
      if (done.empty() || done.back() != p.files_done) done.push_back(p.files_done);
    }
    std::vector<std::size_t> each(n + 1);
    std::iota(each.begin(), each.end(), std::size_t{0});
    EXPECT_EQ(done, each) << files << " files";
    EXPECT_EQ(sink.result.total, n);
    EXPECT_EQ(sink.result.added, n);
    EXPECT_EQ(sink.result.verified_entries, sink.result.added) << "read back before publishing";
    EXPECT_EQ(sink.result.saida, t.root() / "out.zip");
    EXPECT_EQ(sink.result.archive_nbytes, fs::file_size(t.root() / "out.zip"));
    EXPECT_EQ(zip_names_checked(t.root() / "out.zip").size(), n);
  }
}

TEST(PackJob, EmptyListingCreatesNoArchive) {
  TempTree t;
  t.folder("only_folders/a/b");
  t.file("only_folders/a/b/deep.txt");
  t.folder("empty_tree/x/y");
  t.folder("dest");
  const struct {
    const char* src;
    bool subpastas;
  } cases[] = {{"only_folders", false}, {"empty_tree", true}};
  for (const auto& c : cases) {
    const auto sink = run(t.root() / c.src, t.root() / "dest/out.zip", c.subpastas);
    EXPECT_EQ(sink.log, std::vector<std::string>{"empty"}) << c.src;
    EXPECT_TRUE(folder_names(t.root() / "dest").empty()) << c.src;
  }
}

TEST(PackJob, NamesTheFilesItCouldNotAddAndCountsOnlyTheRest) {
  TempTree t;
  for (int i = 0; i < 10; ++i) t.file("src/f" + std::to_string(i) + ".txt", "data");
  if (!testing_support::make_fifo(t.root() / "src/pipe"))
    GTEST_SKIP() << "no FIFOs on this platform";
  fs::create_symlink("nowhere", t.root() / "src/broken");
  const auto sink = run(t.root() / "src", t.root() / "out.zip");
  EXPECT_EQ(sink.log, std::vector<std::string>{"success"});
  EXPECT_EQ(sink.result.total, 12u);
  EXPECT_EQ(sink.result.added, 10u);
  EXPECT_EQ(sink.result.verified_entries, 10u);
  std::vector<std::string> skipped;
  for (const auto& s : sink.result.skipped) {
    skipped.push_back(s.name);
    // Why, as a kind: the link that leads nowhere as a broken link (not
    // as a file that vanished), the FIFO as a special file that is never
    // opened.
    if (s.name == "broken") {
      EXPECT_EQ(s.reason.kind, SkipKind::broken_link);
      EXPECT_EQ(s.reason.system_text, "");
    } else {
      EXPECT_EQ(s.reason.kind, SkipKind::not_regular);
      EXPECT_EQ(s.reason.system_text, "");
    }
  }
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"broken", "pipe"}));
  EXPECT_EQ(zip_names_checked(t.root() / "out.zip").size(), 10u);
}

TEST(PackJob, NoReadableFileIsAFailureWithNoArchive) {
  TempTree t;
  t.folder("src");
  t.folder("dest");
  if (!testing_support::make_fifo(t.root() / "src/pipe"))
    GTEST_SKIP() << "no FIFOs on this platform";
  fs::create_symlink("nowhere", t.root() / "src/broken");
  const auto sink = run(t.root() / "src", t.root() / "dest/out.zip");
  EXPECT_EQ(sink.log, std::vector<std::string>{"failure"});
  EXPECT_EQ(sink.failure_kind, FailureKind::no_file_readable);
  EXPECT_EQ(sink.failure_text, "");
  EXPECT_TRUE(folder_names(t.root() / "dest").empty());
}

TEST(PackJob, ArchiveThatCannotBeCreatedIsAFailureWithThePlatformText) {
  TempTree t;
  t.file("src/a.txt");
  const auto sink = run(t.root() / "src", t.root() / "gone/out.zip");
  EXPECT_EQ(sink.log, std::vector<std::string>{"failure"});
#ifdef _WIN32
  const std::string not_found = std::system_category().message(3);  // ERROR_PATH_NOT_FOUND
#else
  const std::string not_found = std::generic_category().message(ENOENT);
#endif
  EXPECT_EQ(sink.failure_kind, FailureKind::system);
  // The archive's own path, never the temporary "out.zip.part" the job
  // tried to create: the user never chose that name.
  EXPECT_EQ(sink.failure_text, describe_error(not_found, t.root() / "gone/out.zip"));
  EXPECT_FALSE(fs::exists(t.root() / "gone"));
  // The step and the platform's number, for the window to say what to do.
  EXPECT_EQ(sink.failure_seen.step, FailureStep::creating_archive);
#ifdef _WIN32
  EXPECT_EQ(sink.failure_seen.system_code, 3u);
#else
  EXPECT_EQ(sink.failure_seen.system_code, static_cast<unsigned long>(ENOENT));
#endif
  EXPECT_EQ(sink.failure_seen.cause, SystemCause::vanished);
}

TEST(PackJob, UnlistableSourceWithoutSubfoldersIsAFailure) {
  TempTree t;
  const auto sink = run(t.root() / "missing", t.root() / "out.zip", false);
  EXPECT_EQ(sink.log, std::vector<std::string>{"failure"});
  EXPECT_NE(sink.failure_text.find("missing"), std::string::npos) << sink.failure_text;
  // Not the archive's creation: nothing a destination's protection does.
  EXPECT_EQ(sink.failure_seen.step, FailureStep::other);
}

TEST(PackJob, NeverReplacesAFileThatTookTheNameMeanwhile) {
  TempTree t;
  t.file("src/a.txt", "new");
  t.file("dest/out.zip", "someone else's");
  t.file("dest/out.zip.part", "another job's");
  const auto sink = run(t.root() / "src", t.root() / "dest/out.zip");
  ASSERT_EQ(sink.log.back(), "success");
  EXPECT_EQ(sink.result.saida, t.root() / "dest/out_2.zip");
  EXPECT_EQ(zip_names_checked(sink.result.saida), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(folder_names(t.root() / "dest"),
            (std::vector<std::string>{"out.zip", "out.zip.part", "out_2.zip"}));
}

// Two processes packing the same folder at once, as when Explorer's verb is
// run twice on it: both plan the same free name (neither has published
// yet), and both jobs are held once their temporary archives exist, so that
// they publish while the other is still in flight. Each gets a name of its
// own; neither archive replaces the other.
TEST(PackJob, TwoJobsOfTheSameFolderAtOnceGetTwoNames) {
  TempTree t;
  t.file("Docs/a.txt", "first");
  t.file("Docs/sub/b.txt", "second");
  const fs::path dest = t.folder("dest");
  const auto clock = [] { return LocalTime{2026, 3, 15, 14, 30, 5}; };
  const auto default_dest = [&] { return path_to_utf8(dest); };
  const LaunchPlan first =
      plan_launch(path_to_utf8(t.root() / "Docs"), path_to_utf8(dest), default_dest, clock);
  const LaunchPlan second =
      plan_launch(path_to_utf8(t.root() / "Docs"), path_to_utf8(dest), default_dest, clock);
  ASSERT_EQ(first.saida, second.saida);
  ASSERT_EQ(first.nome, "20260315_Docs.zip");

  // Both wait at their first file until the other has reached its own.
  std::mutex mutex;
  std::condition_variable both_there;
  int arrived = 0;
  const auto meet = [&](std::size_t file_index) {
    if (file_index != 0) return;
    std::unique_lock lock(mutex);
    ++arrived;
    both_there.notify_all();
    both_there.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 2; });
  };
  RecordingSink sinks[2];
  const auto job = [&](const LaunchPlan& plan, RecordingSink& sink) {
    PackRequest request{path_from_utf8(plan.origem), plan.saida, true, {}};
    PackSeams seams;
    request.seams = &seams;
    seams.hooks.before_open = meet;
    run_pack_job(request, sink);
  };
  std::thread other(job, std::cref(second), std::ref(sinks[1]));
  job(first, sinks[0]);
  other.join();
  ASSERT_EQ(arrived, 2) << "the jobs did not run at the same time";

  std::vector<std::string> published;
  for (const RecordingSink& sink : sinks) {
    ASSERT_EQ(sink.log.back(), "success");
    EXPECT_EQ(zip_names_checked(sink.result.saida),
              (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    published.push_back(path_to_utf8(sink.result.saida.filename()));
  }
  std::sort(published.begin(), published.end());
  EXPECT_EQ(published, (std::vector<std::string>{"20260315_Docs.zip", "20260315_Docs_2.zip"}));
  EXPECT_EQ(folder_names(dest), published) << "no temporary archive left behind";
}

// The archive written into the source folder itself, or into one of its
// subfolders, without a name and with one ("<saida>.part", as on FAT drives
// and shares): the job's own files are never listed, read or reported.
// Where it writes into a subfolder, the listing is held before that
// subfolder until the job has made its archive file and opens its first
// file, so that the listing meets the archive file as it is written. An
// earlier job's archive, and a ".part" file a killed job left (even one
// under the very name the job's own would take), are the user's, and packed.
// The same where the platform reports file IDs and volume serials of 0 (a
// network drive without IDs): no subfolder is taken for a repeat of the
// source, and the job's own files are known by name.
TEST(PackJob, ArchiveInsideTheSourceNeverMeetsItself) {
  const struct {
    const char* what;
    std::string dest;  // under src; "" for src itself
    bool named;        // the temporary archive has a name
    bool subpastas;
    bool ids_known = true;
  } cases[] = {
      {"the folder itself, unnamed", "", false, true},
      {"the folder itself, named", "", true, true},
      {"the folder itself, named, without subfolders", "", true, false},
      {"a subfolder, unnamed", "sub", false, true},
      {"a subfolder, named", "sub", true, true},
      {"the folder itself, named, IDs of 0", "", true, true, false},
      {"a subfolder, named, IDs of 0", "sub", true, true, false},
      {"two folders down, named, IDs of 0", "sub/deeper", true, true, false},
      {"two folders down, unnamed, IDs of 0", "sub/deeper", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fs::path src = t.folder("src");
    const std::string at = c.dest.empty() ? "" : c.dest + "/";
    // The user's files beside the archive: with a name of its own, the
    // temporary archive takes the next one ("new.zip.2.part"); without,
    // the probe of its name is made, since that name is free.
    std::vector<std::string> theirs = {"older.zip"};
    if (c.named) theirs.push_back("new.zip.part");
    for (int i = 0; i < 40; ++i) theirs.push_back("f" + std::to_string(i) + ".txt");
    t.file("src/a.txt");
    std::vector<std::string> want = {"a.txt"};
    for (const std::string& name : theirs) {
      t.file("src/" + at + name, name);
      want.push_back(at + name);
    }
    std::sort(want.begin(), want.end());

    PackRequest req{src, src / at / "new.zip", c.subpastas, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.named_temp_archive = c.named;
    seams.ids_reported_as_zero = !c.ids_known;
    std::mutex mutex;
    std::condition_variable cv;
    bool made = false, held_until_made = false;
    seams.hooks.before_open = [&](std::size_t) {
      const std::lock_guard lock(mutex);
      made = true;
      cv.notify_all();
    };
    seams.listing_hooks.before_folder = [&](const std::string& name) {
      if (c.dest.empty() || name != c.dest) return;
      std::unique_lock lock(mutex);
      held_until_made = cv.wait_for(lock, std::chrono::seconds(20), [&] { return made; });
    };
    RecordingSink sink;
    run_pack_job(req, sink);
    ASSERT_EQ(sink.outcome, "success");
    if (!c.dest.empty()) {
      EXPECT_TRUE(held_until_made);
    }
    auto got = zip_names_checked(sink.result.saida);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(sink.result.total, want.size());
    EXPECT_TRUE(sink.result.skipped.empty());
    EXPECT_TRUE(sink.result.skipped_folders.empty());
    EXPECT_TRUE(sink.result.noticed.empty());
    EXPECT_EQ(sink.result.saida, src / at / "new.zip");
    // Nothing of the job's own is left beside it.
    std::vector<std::string> left = theirs;
    left.push_back("new.zip");
    if (c.dest.empty()) left.push_back("a.txt");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(folder_names(src / at), left);
  }
}

// Where in a run of bytes on its way to the file the record with
// `signature` (little-endian) begins whose name, after `fixed_nbytes`, is
// `name`; or npos.
std::size_t find_record(const std::uint8_t* data, std::size_t nbytes, std::uint32_t signature,
                        std::size_t fixed_nbytes, const std::string& name) {
  const std::uint8_t sig[4] = {std::uint8_t(signature), std::uint8_t(signature >> 8),
                               std::uint8_t(signature >> 16), std::uint8_t(signature >> 24)};
  for (std::size_t at = 0; at + fixed_nbytes + name.size() <= nbytes; ++at)
    if (std::equal(sig, sig + 4, data + at) &&
        std::equal(name.begin(), name.end(), data + at + fixed_nbytes))
      return at;
  return std::string::npos;
}

TEST(PackJob, ArchiveThatReachesTheDiskChangedFailsAndIsNotPublished) {
  const std::string name = "docs/a.txt";
  const struct {
    const char* what;
    std::uint32_t signature;
    std::size_t fixed_nbytes;    // the record's fixed part, before the name
    std::size_t flip_at;         // from the record's start
    const char* entry_reported;  // "" for the archive's directory as a whole
    bool stored = false;         // the entry holds random bytes, stored
  } cases[] = {
      // Local header (30 bytes), name, extended timestamp (9 bytes), data.
      {"the entry's first data byte", 0x04034b50, 30, 30 + 10 + 9, "docs/a.txt"},
      {"the entry's last data byte", 0x04034b50, 30, 0, "docs/a.txt"},  // set below
      {"the entry's first data byte", 0x04034b50, 30, 30 + 10 + 9, "docs/a.txt", true},
      {"the entry's last data byte", 0x04034b50, 30, 0, "docs/a.txt", true},
      {"the local header's CRC", 0x04034b50, 30, 14, "docs/a.txt"},
      {"the central record's name", 0x02014b50, 46, 46 + 5, "docs/a.txt"},
      {"the central record's offset", 0x02014b50, 46, 42, "docs/a.txt"},
      // Central record (46 bytes), name, extended timestamp (9 bytes), NTFS
      // times (36 bytes: creation time last).
      {"the central record's extended timestamp", 0x02014b50, 46, 46 + 10 + 5, "docs/a.txt"},
      {"the central record's creation time", 0x02014b50, 46, 46 + 10 + 9 + 28, "docs/a.txt"},
      {"the end record's entry count", 0x06054b50, 0, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? "stored" : "deflated");
    TempTree t;
    t.file("src/docs/0.txt", "before");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "linha " + std::to_string(i) + "\n";
    t.file("src/" + name, c.stored ? testing_support::random_bytes(20000, 3) : text);
    t.file("src/docs/z.txt", "after");
    t.folder("dest");
    const bool last_byte = std::string_view(c.what) == "the entry's last data byte";
    bool flipped = false;
    PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.write_hook = [&](std::uint64_t, std::uint8_t* data, std::size_t nbytes) {
      if (flipped) return;
      const std::size_t at = c.fixed_nbytes
                                 ? find_record(data, nbytes, c.signature, c.fixed_nbytes, name)
                                 : find_record(data, nbytes, c.signature, 4, std::string(4, '\0'));
      if (at == std::string::npos) return;
      std::size_t flip = at + c.flip_at;
      if (last_byte) {  // local header, name, timestamp, then the compressed size
        std::uint32_t csize = 0;
        std::memcpy(&csize, data + at + 18, 4);
        flip = at + 30 + name.size() + 9 + csize - 1;
      }
      ASSERT_LT(flip, nbytes) << c.what;
      data[flip] ^= 0x5A;
      flipped = true;
    };
    RecordingSink sink;
    run_pack_job(req, sink);
    EXPECT_TRUE(flipped) << c.what;
    EXPECT_EQ(sink.log.back(), "failure") << c.what;
    EXPECT_EQ(sink.failure_kind, FailureKind::archive_mismatch) << c.what;
    EXPECT_EQ(sink.failure_entry, c.entry_reported) << c.what;
    EXPECT_TRUE(folder_names(t.root() / "dest").empty())
        << c.what << ": nothing published, no leftover";
  }
}

// A destination whose file system holds no file as large as the archive
// would grow (FAT's 4 GiB, here scaled down through the job's seams): the
// job fails as the archive is about to pass it, with that limit, having
// written no byte past it, and leaves nothing behind. A source of any size
// that makes a smaller archive is packed: nothing is refused in advance.
TEST(PackJob, ArchivePastTheDestinationsLargestFileFailsAsItWouldPassIt) {
  constexpr std::uint64_t limit = 300'000;
  const struct {
    const char* what;
    FileSystemKind kind;
    int files;            // of 100 000 bytes each
    bool compressible;    // zeros, else random bytes (stored)
    const char* outcome;  // "failure" or "success"
  } cases[] = {
      {"FAT: the archive would pass its largest file", FileSystemKind::fat, 10, false, "failure"},
      {"FAT: an archive under it", FileSystemKind::fat, 2, false, "success"},
      {"FAT: a larger source that shrinks under it", FileSystemKind::fat, 10, true, "success"},
      {"another file system: no such limit", FileSystemKind::other, 10, false, "success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    for (int i = 0; i < c.files; ++i)
      t.file("src/f" + std::to_string(i) + ".bin",
             c.compressible
                 ? std::string(100'000, '\0')
                 : testing_support::random_bytes(100'000, static_cast<std::uint32_t>(i)));
    t.folder("dest");
    PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.destination_kind = c.kind;
    seams.fat_largest_file_nbytes = limit;
    std::uint64_t end_written = 0;  // the furthest byte written, plus one
    seams.write_hook = [&](std::uint64_t offset, std::uint8_t*, std::size_t nbytes) {
      end_written = std::max<std::uint64_t>(end_written, offset + nbytes);
    };
    RecordingSink sink;
    run_pack_job(req, sink);
    EXPECT_EQ(sink.log.back(), c.outcome);
    if (std::string_view(c.outcome) == "success") continue;
    EXPECT_EQ(sink.failure_kind, FailureKind::destination_limit);
    EXPECT_EQ(sink.failure_text, "") << "not the system's words for a full disk";
    EXPECT_EQ(sink.failure_limit, limit);
    EXPECT_LE(end_written, limit);
    EXPECT_TRUE(folder_names(t.root() / "dest").empty()) << "nothing left behind";
  }
}

// An entry larger than what the check reads in one piece is checked by
// each of its ways: a deflated one written in parts part by part, one
// written in one piece through the streaming inflater, a stored one read in
// steps. A change deep inside its data is found all the same.
TEST(PackJob, LargeEntryChangedOnTheWayToTheDiskFailsAndIsNotPublished) {
  std::string text;
  for (int i = 0; text.size() < 6u * 1024 * 1024; ++i) text += "linha " + std::to_string(i) + "\n";
  const struct {
    const char* what;
    std::string content;
    std::size_t whole_file_max_nbytes;
  } cases[] = {
      {"deflated in parts", text, Pipeline::whole_file_max_nbytes},
      {"deflated in one piece", text, 8u << 20},
      {"stored", testing_support::random_bytes(6u << 20, 4), Pipeline::whole_file_max_nbytes},
  };
  const std::string name = "big.dat";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.file("src/" + name, c.content);
    t.folder("dest");
    std::uint64_t data_at = 0;  // where the entry's data starts in the archive
    bool flipped = false;
    PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.whole_file_max_nbytes = c.whole_file_max_nbytes;
    seams.write_hook = [&](std::uint64_t offset, std::uint8_t* data, std::size_t nbytes) {
      if (!data_at) {
        const std::size_t at = find_record(data, nbytes, 0x04034b50, 30, name);
        if (at != std::string::npos) data_at = offset + at + 30 + name.size() + 9;
      }
      // Past the first of the check's reads (256 KiB), and past the first
      // part of the text (about 150 KB).
      const std::uint64_t flip = data_at + 300'000;
      if (data_at && !flipped && flip >= offset && flip < offset + nbytes) {
        data[flip - offset] ^= 0x5A;
        flipped = true;
      }
    };
    RecordingSink sink;
    run_pack_job(req, sink);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(sink.log.back(), "failure");
    EXPECT_EQ(sink.failure_kind, FailureKind::archive_mismatch);
    EXPECT_EQ(sink.failure_entry, name);
    EXPECT_TRUE(folder_names(t.root() / "dest").empty());
  }
}

// A large tree on a cold disk or a share takes long to list: the job
// writes the files listed so far meanwhile. The test holds the listing of a
// subfolder until the first file has reached the archive file (or 20 s have
// passed: a job that waited for the whole listing never gets there).
TEST(PackJob, WritesWhileTheListingGoesOn) {
  for (const bool stop_while_listing : {false, true}) {
    TempTree t;
    // Incompressible and larger than the writer's buffer: its bytes go to
    // the file as soon as the job writes them.
    std::string noise(3u * 1024 * 1024, '\0');
    std::uint32_t x = 2463534242u;
    for (char& ch : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      ch = static_cast<char>(x);
    }
    t.file("src/a.bin", noise);
    t.file("src/sub/b.txt", "second");
    t.folder("dest");
    std::stop_source stop;
    PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, stop.get_token()};
    PackSeams seams;
    req.seams = &seams;
    seams.progress_interval = std::chrono::milliseconds(0);  // every step reported
    std::mutex mutex;
    std::condition_variable cv;
    bool written = false, written_while_listing = false;
    seams.write_hook = [&](std::uint64_t, std::uint8_t*, std::size_t) {
      const std::lock_guard lock(mutex);
      written = true;
      cv.notify_all();
    };
    seams.listing_hooks.before_folder = [&](const std::string& name) {
      if (name != "sub") return;
      std::unique_lock lock(mutex);
      written_while_listing = cv.wait_for(lock, std::chrono::seconds(20), [&] { return written; });
      if (stop_while_listing) stop.request_stop();
    };
    RecordingSink sink;
    run_pack_job(req, sink);
    EXPECT_TRUE(written_while_listing) << stop_while_listing;
    if (stop_while_listing) {
      EXPECT_EQ(sink.outcome, "cancelled");
      EXPECT_TRUE(folder_names(t.root() / "dest").empty()) << "nothing left behind";
    } else {
      // While the listing was held the reports said so, with the files
      // listed so far; once it ended, the whole list's totals.
      EXPECT_EQ(sink.log, std::vector<std::string>{"success"});
      std::size_t while_listing = 0;
      bool listing_done = false;
      for (const JobProgress& p : sink.advances) {
        EXPECT_TRUE(p.listing_done || !listing_done) << "a listing ends once";
        listing_done = p.listing_done;
        EXPECT_LE(p.files_done, p.files_total);
        if (p.listing_done) {
          EXPECT_EQ(p.files_total, 2u);
        } else {
          EXPECT_EQ(p.files_total, 1u) << "a.bin alone, while sub is held";
          ++while_listing;
        }
      }
      EXPECT_GT(while_listing, 0u) << "a.bin was written while the listing was held";
      EXPECT_TRUE(listing_done);
      auto names = zip_names_checked(t.root() / "dest/out.zip");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "sub/b.txt"}));
    }
  }
}

// A stop request honoured at each step of a job, and one that comes too
// late. Every point is reached by the job itself (a hook or a report), so
// the table does not depend on timing.
TEST(PackJob, StopRequestsEndTheJobAsTheirMomentAllows) {
  enum class At { listing, first_file, inside_large_file, read_back, last_read_back, published };
  const struct {
    const char* what;
    At at;
    const char* outcome;
  } cases[] = {
      {"before the listing", At::listing, "cancelled"},
      {"before the first file is opened", At::first_file, "cancelled"},
      {"mid-way through a large file", At::inside_large_file, "cancelled"},
      {"during the read-back", At::read_back, "cancelled"},
      // The read-back has just found the last entry right: the job has not
      // published yet, and a later look at the request (the last one is
      // just before the rename) still sees it.
      {"as the read-back ends, before publishing", At::last_read_back, "cancelled"},
      // The archive has its final name: too late, the job succeeds.
      {"after publishing", At::published, "success"},
  };
  std::string text;  // compressible, so that the test reads a lot quickly
  for (int i = 0; text.size() < 9u * 1024 * 1024; ++i) text += "linha " + std::to_string(i) + "\n";
  for (const auto& c : cases) {
    TempTree t;
    t.file("src/a.txt", "first");
    t.file("src/big.txt", text);
    t.file("src/z.txt", "last");
    t.folder("dest");
    std::stop_source stop;
    if (c.at == At::listing) stop.request_stop();
    PackRequest req{t.root() / "src", t.root() / "dest/out.zip", true, stop.get_token()};
    PackSeams seams;
    req.seams = &seams;
    seams.progress_interval = std::chrono::milliseconds(0);  // every step reported
    bool inside_large_file = false;
    seams.hooks.before_open = [&](std::size_t index) {
      if (c.at == At::first_file && index == 0) stop.request_stop();
    };
    seams.hooks.before_read = [&](std::size_t, std::uint64_t offset_nbytes) {
      if (c.at == At::inside_large_file && offset_nbytes >= 4u * 1024 * 1024) {
        inside_large_file = true;
        stop.request_stop();
      }
    };
    int all_read_back = 0;  // reports with every entry found right
    RecordingSink sink;
    sink.on_advanced = [&](const JobProgress& p) {
      const bool read_back = p.listing_done && p.files_done == p.files_total;
      if (c.at == At::read_back && read_back && p.checked_nbytes > 0 &&
          p.checked_nbytes < p.check_total_nbytes)
        stop.request_stop();
      if (read_back && p.checked_entries == p.check_total_entries &&
          ++all_read_back == (c.at == At::last_read_back ? 1 : 2) &&
          (c.at == At::last_read_back || c.at == At::published))
        stop.request_stop();
    };
    run_pack_job(req, sink);
    EXPECT_TRUE(stop.stop_requested()) << c.what << ": the point was never reached";
    EXPECT_EQ(sink.outcome, c.outcome) << c.what;
    if (c.at == At::inside_large_file) {
      EXPECT_TRUE(inside_large_file);
    }
    if (std::string_view(c.outcome) == "cancelled") {
      // Nothing published, and no temporary archive left.
      EXPECT_TRUE(folder_names(t.root() / "dest").empty()) << c.what;
    } else {
      EXPECT_EQ(folder_names(t.root() / "dest"), std::vector<std::string>{"out.zip"}) << c.what;
      auto names = zip_names_checked(t.root() / "dest/out.zip");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big.txt", "z.txt"}));
    }
    EXPECT_EQ(sink.log.back(), sink.outcome) << c.what << ": one outcome, last";
    EXPECT_FALSE(sink.advanced_after_outcome) << c.what;
  }
}

}  // namespace

namespace {

// The priority of every thread of this process, by thread id, as the
// system reports it to anyone: on Linux each thread's nice value from
// /proc/self/task/*/stat, on Windows GetThreadPriority of each thread in a
// snapshot of the process. Empty where neither is available.
using Priorities = std::map<unsigned long, int>;

#ifdef __linux__
Priorities thread_priorities() {
  Priorities out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name, in parentheses, may hold spaces: fields are counted after
    // its closing one, from the state (field 3) to the nice value (19).
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;  // the thread has just ended
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 19 && fields >> field; ++n)
      if (n == 19) out[std::stoul(task.path().filename().string())] = std::stoi(field);
  }
  return out;
}
unsigned long this_thread_id() { return static_cast<unsigned long>(::gettid()); }
// The job's threads run job_nice_increment above the program's first
// thread, which runs the tests.
int lowered_from(int program_priority) {
  return std::min(program_priority + job_nice_increment, 19);
}
#elif defined(_WIN32)
Priorities thread_priorities() {
  Priorities out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  for (BOOL more = ::Thread32First(snap, &te); more; more = ::Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
    HANDLE th = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, te.th32ThreadID);
    if (th == nullptr) continue;  // the thread has just ended
    const int priority = ::GetThreadPriority(th);
    if (priority != THREAD_PRIORITY_ERROR_RETURN) out[te.th32ThreadID] = priority;
    ::CloseHandle(th);
  }
  ::CloseHandle(snap);
  return out;
}
unsigned long this_thread_id() { return ::GetCurrentThreadId(); }
int lowered_from(int) { return THREAD_PRIORITY_BELOW_NORMAL; }
#else
Priorities thread_priorities() { return {}; }
unsigned long this_thread_id() { return 0; }
int lowered_from(int priority) { return priority; }
#endif

}  // namespace

// Every thread a job starts (its own, the listing and its readers, the
// reading ahead, the compression, the read-back) runs below normal
// priority, read back as the system reports it while the job runs; the
// caller's thread, and every thread that was there before, keep theirs.
// The listing is held until the reading and compressing threads have all
// been seen beside the listing's; the read-back is seen from its reports.
TEST(PackJob, EveryThreadOfTheJobRunsBelowNormalPriorityAndTheCallersKeepsItsOwn) {
#ifdef TOLVANE_SANITIZE_THREAD
  // ThreadSanitizer starts a thread of its own with the process's first
  // new thread: that one is no thread of the job.
  std::thread([] {}).join();
#endif
  const Priorities before = thread_priorities();
  if (before.empty()) GTEST_SKIP() << "no way to read threads' priorities here";
  const unsigned long caller = this_thread_id();
  const int normal = before.at(caller);
  const int lowered = lowered_from(normal);
  if (lowered == normal) GTEST_SKIP() << "the tests run at the lowest priority already";
  TempTree t;
  // Compressible and sent through the chunks: three parts to check, on
  // both read-back threads.
  std::string text;
  for (int i = 0; text.size() < 3u * 1024 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  // The source folder's own files are handed over before any subfolder is
  // taken, so they are read while "b" is held.
  t.file("src/big.txt", text);
  for (int i = 0; i < 8; ++i) t.file("src/f" + std::to_string(i) + ".txt", "small");
  t.file("src/b/later.txt", "listed once the threads were seen");
  PackSeams seams;
  seams.threads = 2;
  seams.readers = 2;
  seams.whole_file_max_nbytes = 0;
  seams.progress_interval = std::chrono::milliseconds(0);
  // The job's own, the listing's, its 2 readers, the pipeline's reader,
  // the 2 reading ahead, the 2 compressing.
  const std::size_t threads_while_reading = 9;

  std::mutex mutex;
  std::condition_variable cv;
  bool all_seen = false;
  Priorities seen;  // every thread that was not there before, as last seen
  std::size_t most_at_once = 0, samples = 0;
  std::set<int> caller_priorities;
  std::set<unsigned long> before_priorities_changed;
  // A thread of the job lowers itself as it starts: on Windows a snapshot
  // may catch one just born, not yet lowered. So new threads are judged
  // where they are all alive and settled (while the listing is held,
  // sampled until each is lowered or 10 s have passed), and during the
  // read-back only the reporting thread itself, which is past its start.
  // Returns the new threads seen and whether all were lowered.
  const auto sample = [&](bool judge_new) {
    const Priorities now = thread_priorities();
    const unsigned long self = this_thread_id();
    const std::lock_guard lock(mutex);
    ++samples;
    std::size_t new_now = 0;
    bool all_lowered = true;
    for (const auto& [id, priority] : now) {
      if (id == caller) caller_priorities.insert(priority);
      const auto old = before.find(id);
      if (old == before.end()) {
        ++new_now;
        all_lowered = all_lowered && priority == lowered;
        if (judge_new || id == self) seen[id] = priority;
      } else if (old->second != priority) {
        before_priorities_changed.insert(id);
      }
    }
    most_at_once = std::max(most_at_once, new_now);
    return std::pair{new_now, all_lowered};
  };
  seams.listing_hooks.before_folder = [&](const std::string& name) {
    if (name != "b") return;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return all_seen; });
  };
  seams.hooks.before_open = [&](std::size_t index) {
    if (index != 0) return;
    // The compressing threads start just after the reading: a moment later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto [new_now, all_lowered] = sample(true);
      if ((new_now >= threads_while_reading && all_lowered) ||
          std::chrono::steady_clock::now() > until)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::lock_guard lock(mutex);
    all_seen = true;
    cv.notify_all();
  };
  RecordingSink sink;
  // A few reports of the read-back are enough (a snapshot of the threads
  // costs a round trip to Wine's server).
  std::size_t checked_samples = 0;
  sink.on_advanced = [&](const JobProgress& p) {
    if ((p.checked_entries == 0 && p.checked_nbytes == 0) || checked_samples >= 4) return;
    ++checked_samples;
    sample(false);
  };
  run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}, &seams}, sink);
  ASSERT_EQ(sink.outcome, "success");
  EXPECT_GT(checked_samples, 0u) << "the read-back reported its progress";
  EXPECT_GE(most_at_once, threads_while_reading) << "every thread seen at once while reading";
  for (const auto& [id, priority] : seen)
    EXPECT_EQ(priority, lowered) << "thread " << id << " of the job";
  EXPECT_EQ(caller_priorities, std::set<int>{normal}) << samples << " samples";
  EXPECT_TRUE(before_priorities_changed.empty()) << "threads there before the job keep theirs";
  EXPECT_EQ(thread_priorities().at(caller), normal) << "after the job";
}
