// The job's reports and what it leaves on disk, for its outcomes.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "job/pack_job.h"
#include "job/platform.h"
#include "temp_tree.h"
#include "recording_sink.h"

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

TEST(PackJob, ReportsProgressEveryFifthFileAndTheLast) {
  const struct {
    int files;
    std::vector<std::string> log;
  } cases[] = {
      {12, {"setup 12", "5/12", "10/12", "12/12", "success"}},
      {5, {"setup 5", "5/5", "success"}},
      {4, {"setup 4", "4/4", "success"}},
      {1, {"setup 1", "1/1", "success"}},
  };
  for (const auto& c : cases) {
    TempTree t;
    for (int i = 0; i < c.files; ++i) t.file("src/f" + std::to_string(i) + ".txt", "data");
    const auto sink = run(t.root() / "src", t.root() / "out.zip");
    EXPECT_EQ(sink.log, c.log) << c.files << " files";
    EXPECT_EQ(sink.result.total, static_cast<std::size_t>(c.files));
    EXPECT_EQ(sink.result.added, static_cast<std::size_t>(c.files));
    EXPECT_EQ(sink.result.saida, t.root() / "out.zip");
    EXPECT_EQ(sink.result.archive_nbytes, fs::file_size(t.root() / "out.zip"));
    EXPECT_EQ(zip_names_checked(t.root() / "out.zip").size(), static_cast<std::size_t>(c.files));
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
  if (!testing_support::make_fifo(t.root() / "src/pipe")) GTEST_SKIP() << "no FIFOs on this platform";
  fs::create_symlink("nowhere", t.root() / "src/broken");
  const auto sink = run(t.root() / "src", t.root() / "out.zip");
  EXPECT_EQ(sink.log, (std::vector<std::string>{"setup 12", "5/12", "10/12", "12/12", "success"}));
  EXPECT_EQ(sink.result.total, 12u);
  EXPECT_EQ(sink.result.added, 10u);
  std::vector<std::string> skipped;
  for (const auto& s : sink.result.skipped) {
    skipped.push_back(s.name);
    // Why, as a kind: the broken link with the platform's own text, the
    // FIFO as a special file that is never opened.
    if (s.name == "broken") {
      EXPECT_EQ(s.reason.kind, SkipKind::unreadable);
      EXPECT_EQ(s.reason.system_text, std::generic_category().message(ENOENT));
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
  if (!testing_support::make_fifo(t.root() / "src/pipe")) GTEST_SKIP() << "no FIFOs on this platform";
  fs::create_symlink("nowhere", t.root() / "src/broken");
  const auto sink = run(t.root() / "src", t.root() / "dest/out.zip");
  EXPECT_EQ(sink.log, (std::vector<std::string>{"setup 2", "2/2", "failure"}));
  EXPECT_EQ(sink.failure_kind, FailureKind::no_file_readable);
  EXPECT_EQ(sink.failure_text, "");
  EXPECT_TRUE(folder_names(t.root() / "dest").empty());
}

TEST(PackJob, ArchiveThatCannotBeCreatedIsAFailureWithThePlatformText) {
  TempTree t;
  t.file("src/a.txt");
  const auto sink = run(t.root() / "src", t.root() / "gone/out.zip");
  EXPECT_EQ(sink.log, (std::vector<std::string>{"setup 1", "failure"}));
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
}

TEST(PackJob, UnlistableSourceWithoutSubfoldersIsAFailure) {
  TempTree t;
  const auto sink = run(t.root() / "missing", t.root() / "out.zip", false);
  EXPECT_EQ(sink.log, std::vector<std::string>{"failure"});
  EXPECT_NE(sink.failure_text.find("missing"), std::string::npos) << sink.failure_text;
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

TEST(PackJob, ArchiveInsideTheSourceDoesNotContainItself) {
  TempTree t;
  t.file("src/a.txt");
  t.file("src/older.zip", "an earlier job's archive");
  const auto sink = run(t.root() / "src", t.root() / "src/new.zip");
  ASSERT_EQ(sink.log.back(), "success");
  auto got = zip_names_checked(t.root() / "src/new.zip");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "older.zip"}));
}

TEST(PackJob, StopRequestedEndsWithoutReportOrLeftovers) {
  TempTree t;
  for (int i = 0; i < 3; ++i) t.file("src/f" + std::to_string(i), "data");
  t.folder("dest");
  std::stop_source stop;
  stop.request_stop();
  RecordingSink sink;
  run_pack_job({t.root() / "src", t.root() / "dest/out.zip", true, stop.get_token()}, sink);
  EXPECT_TRUE(sink.log.empty());
  EXPECT_TRUE(folder_names(t.root() / "dest").empty());
}

}  // namespace
