// The launch values: base name, dated names, and plan_launch's checks and
// choice of a free name, with a fixed clock and folders made per test.
#include <gtest/gtest.h>

#include "job/naming.h"
#include "job/paths.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

// Checks the pure naming functions against literal tables, then plan_launch against real folders.
// The PlanLaunch fixture supplies a source, a destination, a default folder and a clock that
// counts its reads. Its plan() helper passes the default folder and the clock as callables, so a
// test can tell from the resulting name and the read count which choice was taken. The two times
// differ by one second, so a name holding 143005 or 143006 shows which clock read it came from.
const LocalTime kMorning{2026, 3, 15, 14, 30, 5};
const LocalTime kLater{2026, 3, 15, 14, 30, 6};

// The path style is given per row, so Windows and POSIX rules are both checked whatever platform
// runs the tests.
struct BaseCase {
  const char* origem;
  PathStyle style;
  const char* base;
};

TEST(ArchiveBase, TakesTheLastComponent) {
  const BaseCase cases[] = {
      {"C:\\Users\\user\\Docs\\", PathStyle::windows, "Docs"},
      {"C:\\Users\\user\\Docs", PathStyle::windows, "Docs"},
      {"C:/Users/user/Docs//", PathStyle::windows, "Docs"},
      {"C:\\", PathStyle::windows, "backup"},
      {"C:/", PathStyle::windows, "backup"},
      {"C:", PathStyle::windows, "backup"},
      {"D:Fotos", PathStyle::windows, "Fotos"},
      {"\\\\server\\share\\Dados", PathStyle::windows, "Dados"},
      {"/", PathStyle::posix, "backup"},
      {"///", PathStyle::posix, "backup"},
      {"/home/ana/Docs/", PathStyle::posix, "Docs"},
      {"/home/ana/Relatórios", PathStyle::posix, "Relatórios"},
      {"Docs", PathStyle::posix, "Docs"},
      {"./Docs", PathStyle::posix, "Docs"},
      {"a\\b", PathStyle::posix, "b"},     // "\" separates in the name rule
      {"C:", PathStyle::posix, "C:"},      // no drives on POSIX
      {"", PathStyle::posix, "backup"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(archive_base(c.origem, c.style), c.base) << "origem: " << c.origem;
}

TEST(ArchiveNames, FollowTheDatedFormats) {
  EXPECT_EQ(first_choice_name("Docs", kMorning), "20260315_Docs.zip");
  EXPECT_EQ(second_choice_name("Docs", kMorning), "20260315_143005_Docs.zip");
  EXPECT_EQ(first_choice_name("backup", {2027, 1, 2, 3, 4, 5}), "20270102_backup.zip");
  EXPECT_EQ(second_choice_name("x", {2027, 1, 2, 3, 4, 5}), "20270102_030405_x.zip");
  // The number goes before the extension; a name without one, as below, gets it at the end.
  EXPECT_EQ(numbered_name("20260315_143005_Docs.zip", 2), "20260315_143005_Docs_2.zip");
  EXPECT_EQ(numbered_name("20260315_Docs.zip", 11), "20260315_Docs_11.zip");
  EXPECT_EQ(numbered_name("no_extension", 3), "no_extension_3");
}

TEST(Trim, RemovesSurroundingWhiteSpaceOnly) {
  EXPECT_EQ(trim("  /a b/c \t\r\n"), "/a b/c");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("x"), "x");
}

class PlanLaunch : public ::testing::Test {
 protected:
  // A clock that returns kMorning, then kLater, counting its reads.
  std::function<LocalTime()> clock() {
    // The post-increment makes the first read see 0 and return kMorning; each later read returns
    // kLater until a test sets reads_ back to 0.
    return [this] { return reads_++ == 0 ? kMorning : kLater; };
  }
  LaunchPlan plan(const std::string& origem, const std::string& destino) {
    return plan_launch(origem, destino, [this] { return path_to_utf8(home_); }, clock());
  }
  std::string text(const fs::path& p) { return path_to_utf8(p); }

  // Must stay declared before the three paths: members are initialised in declaration order, and
  // their initialisers call tree_.
  TempTree tree_;
  fs::path src_ = tree_.folder("user/Docs");
  fs::path dest_ = tree_.folder("dest");
  fs::path home_ = tree_.folder("home/Desktop");
  int reads_ = 0;
};

TEST_F(PlanLaunch, RefusesABadSourceBeforeABadDestination) {
  const fs::path file = tree_.file("file.txt");
  // Only the path is built; nothing is created there.
  const std::string missing = text(tree_.root() / "missing");
  const struct {
    std::string origem, destino;
    LaunchProblem problem;
  } cases[] = {
      {"", text(dest_), LaunchProblem::bad_origem},
      {"   ", text(dest_), LaunchProblem::bad_origem},
      {text(file), text(dest_), LaunchProblem::bad_origem},
      {missing, text(dest_), LaunchProblem::bad_origem},
      {missing, missing, LaunchProblem::bad_origem},  // both wrong: source first
      {text(src_), missing, LaunchProblem::bad_destino},
      {text(src_), text(file), LaunchProblem::bad_destino},
      {"  " + text(src_) + "\t", " " + text(dest_) + " ", LaunchProblem::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan(c.origem, c.destino).problem, c.problem) << c.origem << " -> " << c.destino;
}

TEST_F(PlanLaunch, UsesTrimmedValuesAndTheFirstChoiceWhenFree) {
  tree_.file("dest/20260314_Docs.zip");  // another day's archive changes nothing
  const LaunchPlan p = plan(" " + text(src_) + "/ ", text(dest_) + "  ");
  ASSERT_EQ(p.problem, LaunchProblem::none);
  // Trimming takes the spaces but keeps the trailing slash, and the base name is still Docs.
  EXPECT_EQ(p.origem, text(src_) + "/");
  EXPECT_EQ(p.destino, text(dest_));
  EXPECT_EQ(p.nome, "20260315_Docs.zip");
  EXPECT_EQ(p.saida, dest_ / "20260315_Docs.zip");
  // A free first choice needs the date alone, so the clock is not read a second time.
  EXPECT_EQ(reads_, 1);
}

TEST_F(PlanLaunch, BlankDestinationFallsBackToTheDefaultFolder) {
  // Three spaces trim to nothing, which counts as no destination given rather than a bad one.
  const LaunchPlan p = plan(text(src_), "   ");
  ASSERT_EQ(p.problem, LaunchProblem::none);
  EXPECT_EQ(p.destino, text(home_));
  EXPECT_EQ(p.saida, home_ / "20260315_Docs.zip");
}

TEST_F(PlanLaunch, TakesTheSecondChoiceWhenTheFirstIsTakenByAnything) {
  for (const bool by_folder : {false, true}) {
    // A fresh tree each round, so that the file made in the first round does not occupy the name
    // the second needs for its folder.
    TempTree t;
    const fs::path dest = t.folder("d");
    if (by_folder)
      t.folder("d/20260315_Docs.zip");
    else
      t.file("d/20260315_Docs.zip");
    // The count belongs to the fixture, not the round: without this reset the second round would
    // end at 4 reads.
    reads_ = 0;
    const LaunchPlan p = plan(text(src_), text(dest));
    EXPECT_EQ(p.nome, "20260315_143006_Docs.zip") << "clock read again";
    EXPECT_EQ(reads_, 2);
  }
}

TEST_F(PlanLaunch, NeverPicksAnExistingNameWhenBothChoicesAreTaken) {
  // The first two files take both dated choices and the third takes number 2, so the search, which
  // numbers the second choice, must go on to 3.
  tree_.file("dest/20260315_Docs.zip", "first");
  tree_.file("dest/20260315_143006_Docs.zip", "second");
  tree_.file("dest/20260315_143006_Docs_2.zip", "third");
  const LaunchPlan p = plan(text(src_), text(dest_));
  EXPECT_EQ(p.nome, "20260315_143006_Docs_3.zip");
}

TEST_F(PlanLaunch, RootSourceIsNamedBackup) {
  const LaunchPlan p = plan("/", text(dest_));
  ASSERT_EQ(p.problem, LaunchProblem::none);
  EXPECT_EQ(p.nome, "20260315_backup.zip");
}

}  // namespace
