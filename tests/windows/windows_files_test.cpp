// Which files a job on Windows reads: paths past 260 characters, files held
// open by other programs, hidden and system files, and only the files the
// listing found.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/os/platform.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"
#include "recording_sink.h"
#include "temp_tree.h"
#include "win_fixtures.h"
#include "zip_check.h"

using namespace tolvane;
using testing_support::TempTree;
using testing_support::zip_names_checked;

namespace {

using Sink = testing_support::RecordingSink;

Sink run(const fs::path& origem, const fs::path& saida, bool subpastas = true,
         unsigned threads = 0) {
  Sink sink;
  PackSeams seams;
  seams.threads = threads;
  run_pack_job({origem, saida, subpastas, {}, &seams}, sink);
  return sink;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Six folders of 50 characters: any path through them is past 300.
const std::string deep_folders = std::string(50, 'a') + "/" + std::string(50, 'b') + "/" +
                                 std::string(50, 'c') + "/" + std::string(50, 'd') + "/" +
                                 std::string(50, 'e') + "/" + std::string(50, 'f');

TEST(WindowsFiles, PathsPastTheClassicLimitAreListedAndRead) {
  TempTree t;
  t.file("src/near.txt", "near");
  windows_testing::write_file_long(t.root() / "src" / deep_folders / "far.txt", "far");
  windows_testing::write_file_long(t.root() / "src" / deep_folders / "g" / "farther.txt",
                                   "farther");
  const fs::path deep = t.root() / "src" / fs::path(deep_folders).make_preferred();
  ASSERT_GT(deep.native().size(), 300u);
  const struct {
    fs::path origem;
    bool subpastas;
    std::vector<std::string> names;
  } cases[] = {
      {t.root() / "src",
       true,
       {"near.txt", deep_folders + "/far.txt", deep_folders + "/g/farther.txt"}},
      {deep, true, {"far.txt", "g/farther.txt"}},  // the source itself that long
      {deep, false, {"far.txt"}},
  };
  for (const auto& c : cases) {
    const Sink sink = run(c.origem, t.root() / "out.zip", c.subpastas);
    ASSERT_EQ(sink.log.back(), "success") << c.names.back();
    EXPECT_EQ(sink.result.total, c.names.size()) << c.names.back();
    EXPECT_TRUE(sink.result.skipped.empty()) << sink.result.skipped.front().reason.system_text;
    const auto entries = windows_testing::read_zip(t.root() / "out.zip");
    windows_testing::export_for_linux_check(t.root() / "out.zip", entries);
    std::vector<std::string> names;
    for (const auto& e : entries) {
      names.push_back(e.name);
      EXPECT_EQ(e.content + ".txt", e.name.substr(e.name.rfind('/') + 1))
          << "far.txt holds \"far\"";
    }
    EXPECT_EQ(sorted(names), sorted(c.names));
    fs::remove(t.root() / "out.zip");
  }
}

TEST(WindowsFiles, ArchiveWrittenPastTheClassicLimit) {
  TempTree t;
  t.file("src/a.txt", "a");
  const fs::path dest = t.root() / fs::path(deep_folders).make_preferred();
  windows_testing::write_file_long(dest / "placeholder", "");
  const Sink sink = run(t.root() / "src", dest / "20260315_src.zip");
  ASSERT_EQ(sink.log.back(), "success");
  EXPECT_EQ(sink.result.saida, dest / "20260315_src.zip");
  EXPECT_GT(sink.result.archive_nbytes, 0u);
}

// One file held by another program that shares no reading: the job names
// it as not added, counts it, and writes every other file.
TEST(WindowsFiles, FileHeldWithoutReadSharingIsLeftOutAndTheJobGoesOn) {
  for (const unsigned threads : {1u, 4u}) {
    TempTree t;
    for (int i = 1; i <= 12; ++i)
      t.file("src/f" + std::to_string(100 + i) + ".txt", std::string(1000 * i, 'x'));
    const windows_testing::ExclusiveHandle held(t.root() / "src/f107.txt");
    const Sink sink = run(t.root() / "src", t.root() / "out.zip", true, threads);
    EXPECT_EQ(sink.log, std::vector<std::string>{"success"}) << threads << " threads";
    EXPECT_EQ(sink.result.total, 12u);
    EXPECT_EQ(sink.result.added, 11u);
    ASSERT_EQ(sink.result.skipped.size(), 1u);
    EXPECT_EQ(sink.result.skipped[0].name, "f107.txt");
    EXPECT_EQ(sink.result.skipped[0].reason.kind, SkipKind::unreadable);
    EXPECT_EQ(sink.result.skipped[0].reason.system_text,
              windows_testing::system_text(ERROR_SHARING_VIOLATION));
    const auto names = zip_names_checked(t.root() / "out.zip");
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "f107.txt"), 0);
  }
}

// A file of the source replaced, between the listing and its read, by a
// file from outside with the same size and time: what a junction swapped
// in on the way would lead the whole path to. Its identity is not the
// listed one, so it is named as no longer what was listed and none of its
// bytes is stored: a small file (opened unexamined, checked once read, then
// opened again examined) and a large one (checked when opened).
TEST(WindowsFiles, AnotherFileAtTheListedNameIsNamedAndNotRead) {
  for (const std::size_t nbytes : {std::size_t{1000}, std::size_t{5} << 20}) {
    TempTree t;
    t.file("src/a.txt", "a");
    const fs::path victim = t.file("src/b_alvo.bin", std::string(nbytes, 'd'));
    t.file("src/c.txt", "c");
    const fs::path outside = t.file("fora/b_alvo.bin", std::string(nbytes, 'F'));
    fs::last_write_time(outside, fs::last_write_time(victim));
    std::size_t victim_index = SIZE_MAX;
    const auto listed = list_files(t.root() / "src", true);
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (listed[i].name == "b_alvo.bin") victim_index = i;
    ASSERT_NE(victim_index, SIZE_MAX);
    ASSERT_NE(listed[victim_index].id, FileId{}) << "the listing gives identities";

    PackSeams seams;
    bool swapped = false;
    seams.hooks.before_open = [&](std::size_t i) {
      if (i != victim_index || swapped) return;
      swapped =
          MoveFileExW(os_path(outside).c_str(), os_path(victim).c_str(), MOVEFILE_REPLACE_EXISTING);
    };
    Sink sink;
    run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}, &seams}, sink);
    ASSERT_TRUE(swapped) << nbytes;
    ASSERT_EQ(sink.log, std::vector<std::string>{"success"}) << nbytes;
    ASSERT_EQ(sink.result.skipped.size(), 1u) << nbytes;
    EXPECT_EQ(sink.result.skipped[0].name, "b_alvo.bin");
    EXPECT_EQ(sink.result.skipped[0].reason.cause, SystemCause::not_as_listed);
    EXPECT_EQ(sorted(zip_names_checked(t.root() / "out.zip")),
              (std::vector<std::string>{"a.txt", "c.txt"}));
  }
}

TEST(WindowsFiles, HiddenSystemAndReadOnlyFilesAndFoldersAreIncluded) {
  TempTree t;
  const struct {
    const char* name;
    DWORD attributes;
  } files[] = {
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
      {"system.dat", FILE_ATTRIBUTE_SYSTEM},
      {"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY},
      {"archive-bit.txt", FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& f : files) {
    windows_testing::add_attributes(t.file(std::string("src/") + f.name, f.name), f.attributes);
  }
  t.file("src/.hidden-folder/inner.txt", "inner");
  windows_testing::add_attributes(t.root() / "src/.hidden-folder", FILE_ATTRIBUTE_HIDDEN);
  t.file("src/sysfolder/deep.txt", "deep");
  windows_testing::add_attributes(t.root() / "src/sysfolder",
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);

  const std::vector<std::string> top = {"archive-bit.txt", "desktop.ini", "hidden.txt",
                                        "readonly.txt", "system.dat"};
  std::vector<std::string> all = top;
  all.push_back(".hidden-folder/inner.txt");
  all.push_back("sysfolder/deep.txt");
  for (const bool subpastas : {true, false}) {
    const Sink sink = run(t.root() / "src", t.root() / "out.zip", subpastas);
    ASSERT_EQ(sink.log.back(), "success");
    EXPECT_TRUE(sink.result.skipped.empty());
    EXPECT_EQ(sorted(zip_names_checked(t.root() / "out.zip")), sorted(subpastas ? all : top));
    fs::remove(t.root() / "out.zip");
  }
}

}  // namespace

// The cloud's own failures to fetch a file are told apart from the rest,
// with the system's own text; the others keep their causes.
TEST(WindowsCloud, TheCloudsFailuresHaveTheirOwnCause) {
  for (const unsigned long code :
       {362ul, 386ul, 388ul, 389ul, 393ul, 395ul, 398ul, 404ul, 426ul, 475ul}) {
    EXPECT_EQ(system_cause(code), SystemCause::cloud_unavailable) << code;
    const SystemFailure failure = system_failure(code);
    EXPECT_EQ(failure.cause, SystemCause::cloud_unavailable) << code;
    EXPECT_EQ(failure.text, std::system_category().message(static_cast<int>(code)));
  }
  EXPECT_EQ(system_cause(ERROR_ACCESS_DENIED), SystemCause::no_permission);
  EXPECT_EQ(system_cause(ERROR_NOT_READY), SystemCause::other);
}

// The request to show placeholders as they are is taken where the system
// has the call, and where it has none (Wine has none) the program goes on:
// a job packs as ever. (pack_folder, which asks at its start, is run by the
// other Windows tests.)
TEST(WindowsCloud, PlaceholdersAskedForOnlyWhereTheSystemCan) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  const bool has_call =
      GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode") != nullptr;
  EXPECT_EQ(show_cloud_files_as_they_are(), has_call);
  TempTree t;
  t.file("src/a.txt", "a");
  const Sink sink = run(t.root() / "src", t.root() / "out.zip");
  EXPECT_EQ(sink.outcome, "success");
}

// A file whose bytes are elsewhere (offline storage, as a placeholder of a
// cloud is once shown as it is) is listed as only in the cloud; the others
// are not.
TEST(WindowsCloud, OfflineFilesAreListedAsInTheCloud) {
  TempTree t;
  const fs::path away = t.file("src/away.txt", "elsewhere");
  t.file("src/here.txt", "here");
  if (!SetFileAttributesW(os_path(away).c_str(), FILE_ATTRIBUTE_OFFLINE) ||
      !(GetFileAttributesW(os_path(away).c_str()) & FILE_ATTRIBUTE_OFFLINE))
    GTEST_SKIP() << "this file system keeps no offline attribute";
  const auto source = open_source_folder(t.root() / "src");
  for (const bool with_ids : {false, true}) {
    FolderLister lister;
    SystemFailure error;
    ASSERT_TRUE(lister.open(*source, source->path(), {}, error)) << error.text;
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(lister.read(entries, error, with_ids)) << error.text;
    ASSERT_EQ(entries.size(), 2u);
    for (const FolderEntry& e : entries) EXPECT_EQ(e.cloud_only, e.leaf == fs::path(L"away.txt"));
  }
  const std::vector<ListedFile> listed = list_files(t.root() / "src", true);
  for (const ListedFile& f : listed) EXPECT_EQ(f.cloud_only, f.name == "away.txt") << f.name;
}
