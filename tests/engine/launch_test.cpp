// The launch: trimming, plan_launch's checks of both folders and its choice
// of a free name, with a fixed clock and folders made per test.
#include <gtest/gtest.h>

#include "job/launch.h"
#include "job/os/paths.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

const LocalTime morning{2026, 3, 15, 14, 30, 5};
const LocalTime later{2026, 3, 15, 14, 30, 6};

TEST(Trim, RemovesSurroundingWhiteSpaceOnly) {
  EXPECT_EQ(trim("  /a b/c \t\r\n"), "/a b/c");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("x"), "x");
}

class PlanLaunch : public ::testing::Test {
 protected:
  // A clock that returns morning, then later, counting its reads.
  std::function<LocalTime()> clock() {
    return [this] { return reads_++ == 0 ? morning : later; };
  }
  LaunchPlan plan(const std::string& origem, const std::string& destino) {
    return plan_launch(
        origem, destino, [this] { return path_to_utf8(home_); }, clock());
  }
  std::string text(const fs::path& p) { return path_to_utf8(p); }

  TempTree tree_;
  fs::path src_ = tree_.folder("user/Docs");
  fs::path dest_ = tree_.folder("dest");
  fs::path home_ = tree_.folder("home/Desktop");
  int reads_ = 0;
};

TEST_F(PlanLaunch, RefusesABadSourceBeforeABadDestination) {
  const fs::path file = tree_.file("file.txt");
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
  EXPECT_EQ(p.origem, text(src_) + "/");
  EXPECT_EQ(p.destino, text(dest_));
  EXPECT_EQ(p.nome, "20260315_Docs.zip");
  EXPECT_EQ(p.saida, dest_ / "20260315_Docs.zip");
  EXPECT_EQ(reads_, 1);
}

// A typed field loses its spaces; a folder given exactly keeps them, so
// that "Docs " never packs its neighbour "Docs".
TEST_F(PlanLaunch, AGivenSourceIsTakenExactly) {
#ifdef _WIN32
  // This suite's folders are made through the classic path layer, which
  // drops the trailing space; the Wine suite reaches such names exactly.
  GTEST_SKIP() << "no folder \"Docs \" can be made here";
#endif
  const fs::path spaced = tree_.folder("user/Docs ");
  const struct {
    OrigemText how;
    fs::path packed;
    const char* nome;
  } cases[] = {
      {OrigemText::typed, src_, "20260315_Docs.zip"},
      {OrigemText::exact, spaced, "20260315_Docs .zip"},
  };
  for (const auto& c : cases) {
    reads_ = 0;
    const LaunchPlan p = plan_launch(
        text(spaced), text(dest_), [this] { return text(home_); }, clock(), c.how);
    ASSERT_EQ(p.problem, LaunchProblem::none);
    EXPECT_EQ(path_from_utf8(p.origem), c.packed);
    EXPECT_EQ(p.nome, c.nome);
  }
}

TEST_F(PlanLaunch, BlankDestinationFallsBackToTheDefaultFolder) {
  const LaunchPlan p = plan(text(src_), "   ");
  ASSERT_EQ(p.problem, LaunchProblem::none);
  EXPECT_EQ(p.destino, text(home_));
  EXPECT_EQ(p.saida, home_ / "20260315_Docs.zip");
}

TEST_F(PlanLaunch, TakesTheSecondChoiceWhenTheFirstIsTakenByAnything) {
  for (const bool by_folder : {false, true}) {
    TempTree t;
    const fs::path dest = t.folder("d");
    if (by_folder)
      t.folder("d/20260315_Docs.zip");
    else
      t.file("d/20260315_Docs.zip");
    reads_ = 0;
    const LaunchPlan p = plan(text(src_), text(dest));
    EXPECT_EQ(p.nome, "20260315_143006_Docs.zip") << "clock read again";
    EXPECT_EQ(reads_, 2);
  }
}

TEST_F(PlanLaunch, NeverPicksAnExistingNameWhenBothChoicesAreTaken) {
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
