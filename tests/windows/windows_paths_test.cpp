// Paths on Windows: both separators, drive prefixes, the archive's full
// path joined by Windows' rules, and relative paths used as typed.
#include <gtest/gtest.h>

#include <algorithm>

#include "job/launch.h"
#include "job/names/archive_name.h"
#include "job/os/paths.h"
#include "job/pack_job.h"
#include "recording_sink.h"
#include "temp_tree.h"
#include "win_fixtures.h"
#include "zip_check.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

// The expected names and paths below rest on backslashes and drive prefixes, so a build with
// another native style stops here at compile time.
static_assert(native_path_style == PathStyle::windows);

// The date behind the prefix 20260315_ in the expected names; the time of day does not appear in
// them.
const LocalTime day{2026, 3, 15, 14, 30, 5};

// In C++20 a u8 literal is made of char8_t, which does not convert to std::string, so the bytes
// are copied one by one.
std::string u8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

std::string forward_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Each caller passes a destination of its own, so the first callback's text should stay out of the
// result; in a compared path, "unused" would stand out.
LaunchPlan plan(const std::string& origem, const std::string& destino) {
  return plan_launch(
      origem, destino, [] { return std::string("unused"); }, [] { return day; });
}

using Sink = testing_support::RecordingSink;

TEST(WindowsPaths, BaseTakesTheLastComponentAfterEitherSeparator) {
  const struct {
    std::string origem, base;
  } cases[] = {
      {"C:\\Users\\user\\Docs\\", "Docs"},
      {"C:\\Users\\user\\Docs", "Docs"},
      {"C:/Users/user/Docs/", "Docs"},
      {"C:\\Users/user\\Docs/\\", "Docs"},
      {"C:\\", "backup"},
      {"C:/", "backup"},
      {"C:", "backup"},
      {"d:Fotos", "Fotos"},
      {"\\\\server\\share\\Dados\\", "Dados"},
      {"Docs\\", "Docs"},
      {u8(u8"C:\\Users\\Jos\u00e9\\Relat\u00f3rios\\"), u8(u8"Relat\u00f3rios")},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_base(c.origem), c.base) << c.origem;
}

TEST(WindowsPaths, DriveRootSourceGivesTheBackupName) {
  TempTree t;
  const std::string dest = path_to_utf8(t.folder("dest"));
  // Only the plan is made here; running the job as well would pack the whole drive.
  for (const char* root : {"C:\\", "C:/"}) {
    const LaunchPlan p = plan(root, dest);
    ASSERT_EQ(p.problem, LaunchProblem::none) << root;
    EXPECT_EQ(p.nome, "20260315_backup.zip") << root;
  }
}

// The archive's path is the destination as typed, a backslash only where
// the text does not already end in a separator, then the name; the file
// system then finds it in that folder.
TEST(WindowsPaths, SaidaIsJoinedByWindowsRulesWhateverTheSeparators) {
  TempTree t;
  t.file("user/Docs/a.txt", "a");
  const fs::path dest = t.folder("dest");
  const std::string back = path_to_utf8(t.root());
  const std::string fwd = forward_slashes(back);
  // Without a backslash in the root, back and fwd would be the same text and the rows would no
  // longer differ in the separators of their root.
  ASSERT_NE(back, fwd) << "the temporary folder should be a Windows path";
  const struct {
    std::string origem, destino, saida;
  } cases[] = {
      {back + "\\user\\Docs", back + "\\dest", back + "\\dest\\20260315_Docs.zip"},
      {back + "\\user\\Docs\\", back + "\\dest\\", back + "\\dest\\20260315_Docs.zip"},
      {fwd + "/user/Docs/", fwd + "/dest", fwd + "/dest\\20260315_Docs.zip"},
      {fwd + "/user\\Docs", fwd + "/dest/", fwd + "/dest/20260315_Docs.zip"},
  };
  for (const auto& c : cases) {
    const LaunchPlan p = plan(c.origem, c.destino);
    ASSERT_EQ(p.problem, LaunchProblem::none) << c.destino;
    EXPECT_EQ(path_to_utf8(p.saida), c.saida);
    Sink sink;
    run_pack_job({path_from_utf8(p.origem), p.saida, true, {}}, sink);
    ASSERT_EQ(sink.outcome, "success") << c.destino;
    // This asks the file system whether both are the same folder, so the spelling of the path
    // plays no part.
    EXPECT_TRUE(fs::equivalent(sink.result.saida.parent_path(), dest)) << c.destino;
    EXPECT_EQ(testing_support::zip_names_checked(dest / "20260315_Docs.zip"),
              std::vector<std::string>{"a.txt"});
    // Each row plans the same archive name. Were it still taken, the next job would publish under
    // a numbered name and the check above would read the older archive.
    fs::remove(dest / "20260315_Docs.zip");
  }
}

TEST(WindowsPaths, RelativePathsAreUsedAsTyped) {
  TempTree t;
  t.file("user/Docs/a.txt", "a");
  t.file("user/Docs/sub/b.txt", "b");
  const fs::path dest = t.folder("dest");
  // Declared after t, so it is destroyed first, before the tree whose root it was given.
  const windows_testing::WorkingFolder cwd(t.root());
  for (const char* origem : {"user\\Docs", "user/Docs/", ".\\user\\Docs"}) {
    const LaunchPlan p = plan(origem, "dest");
    ASSERT_EQ(p.problem, LaunchProblem::none) << origem;
    EXPECT_EQ(p.saida, fs::path(L"dest\\20260315_Docs.zip")) << "not made absolute";
    Sink sink;
    run_pack_job({path_from_utf8(p.origem), p.saida, true, {}}, sink);
    ASSERT_EQ(sink.outcome, "success") << origem;
    // Opened through the full path of dest, which shows that the relative saida ended up in that
    // folder.
    auto names = testing_support::zip_names_checked(dest / "20260315_Docs.zip");
    // Sorting leaves the order in which the job packed the files out of the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/b.txt"})) << origem;
    fs::remove(dest / "20260315_Docs.zip");
  }
}

}  // namespace
