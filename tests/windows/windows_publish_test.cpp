// The archive file on Windows: created new beside its final name, flushed,
// and published by a rename that never replaces anything; failures carry
// Windows' own text.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "job/archive/archive_file.h"
#include "job/os/paths.h"
#include "job/os/platform.h"
#include "job/pack_job.h"
#include "recording_sink.h"
#include "temp_tree.h"
#include "win_fixtures.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsPublish, RenameNeverReplacesWhatIsThere) {
  const struct {
    const char* target;  // what is at the final name beforehand
    RenameResult result;
  } cases[] = {
      {"nothing", RenameResult::done},
      {"file", RenameResult::target_exists},
      {"read-only file", RenameResult::target_exists},
      {"folder", RenameResult::target_exists},
  };
  for (const auto& c : cases) {
    TempTree t;
    const fs::path from = t.file("a.zip.part", "new archive");
    const fs::path to = t.root() / "a.zip";
    const std::string what = c.target;
    if (what == "file" || what == "read-only file") t.file("a.zip", "older");
    if (what == "read-only file") windows_testing::add_attributes(to, FILE_ATTRIBUTE_READONLY);
    if (what == "folder") t.folder("a.zip");
    EXPECT_EQ(rename_no_replace(from, to), c.result) << what;
    if (c.result == RenameResult::done) {
      EXPECT_FALSE(fs::exists(from));
      EXPECT_EQ(content(to), "new archive");
    } else {
      EXPECT_EQ(content(from), "new archive") << what;
      if (what != "folder") {
        EXPECT_EQ(content(to), "older") << what;
      }
    }
  }
}

TEST(WindowsPublish, TemporaryArchiveIsNewFlushedAndRenamedUnderTheFinalName) {
  TempTree t;
  const fs::path saida = t.root() / "out.zip";
  {
    TempArchive first(saida);
    TempArchive second(saida);  // another job's temporary file is never reused
    EXPECT_EQ(first.temp_path(), t.root() / "out.zip.part");
    EXPECT_EQ(second.temp_path(), t.root() / "out.zip.2.part");
    first.file().write_at(0, "0123456789", 10);
    first.file().write_at(4, "ab", 2);
    // Marked for deletion while it is written, so that the system removes
    // it however the process ends (a killed job: tests/windows'
    // exact_names_under_wine.py). Windows also refuses others an open of
    // it meanwhile; Wine does not, so that is not checked here.
    EXPECT_TRUE(first.file().marked_for_deletion());
    EXPECT_EQ(first.publish(), saida);
    second.file().write_at(0, "second", 6);
    EXPECT_EQ(second.publish(), saida.parent_path() / "out_2.zip") << "out.zip is taken now";
  }
  EXPECT_EQ(content(saida), "0123ab6789");
  EXPECT_EQ(content(t.root() / "out_2.zip"), "second");
  EXPECT_FALSE(fs::exists(t.root() / "out.zip.part"));
  EXPECT_FALSE(fs::exists(t.root() / "out.zip.2.part"));
  { TempArchive abandoned(saida); }
  EXPECT_FALSE(fs::exists(t.root() / "out.zip.part")) << "an unpublished archive is removed";
}

// A scanner that holds the finished file for a moment without sharing its
// deletion delays the rename; one that never lets go makes it fail with
// Windows' text, and the file stays where it was.
TEST(WindowsPublish, RenameWaitsOutABriefSharingViolation) {
  TempTree t;
  const fs::path from = t.file("a.zip.part", "archive");
  std::promise<void> holding;
  std::thread scanner([&] {
    const windows_testing::ExclusiveHandle held(from);
    holding.set_value();
    Sleep(200);
  });
  holding.get_future().wait();
  EXPECT_EQ(rename_no_replace(from, t.root() / "a.zip"), RenameResult::done);
  scanner.join();
  EXPECT_EQ(content(t.root() / "a.zip"), "archive");

  const fs::path stuck = t.file("b.zip.part", "archive");
  const windows_testing::ExclusiveHandle held(stuck);
  try {
    rename_no_replace(stuck, t.root() / "b.zip");
    FAIL() << "renamed a file held without sharing";
  } catch (const PlatformError& e) {
    EXPECT_NE(std::string(e.what()).find(windows_testing::system_text(ERROR_SHARING_VIOLATION)),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::exists(stuck));
}

using Sink = testing_support::RecordingSink;

TEST(WindowsPublish, ArchiveThatCannotBeCreatedIsAFailureWithWindowsText) {
  TempTree t;
  t.file("src/a.txt");
  const struct {
    fs::path saida;
    DWORD error;
  } cases[] = {
      {t.root() / "gone" / "out.zip", ERROR_PATH_NOT_FOUND},
      {t.root() / "bad<name>.zip", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    Sink sink;
    run_pack_job({t.root() / "src", c.saida, true, {}}, sink);
    // The archive's own name, not its temporary one: the user never saw that.
    EXPECT_EQ(sink.outcome,
              "failure: " + windows_testing::system_text(c.error) + ": " + path_to_utf8(c.saida));
  }
}

}  // namespace
