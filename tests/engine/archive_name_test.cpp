// The archive's name: the base taken from the source path, the dated names
// with their numbered alternatives, and the search for a free one.
#include <gtest/gtest.h>

#include <vector>

#include "job/names/archive_name.h"

using namespace tolvane;

namespace {

const LocalTime morning{2026, 3, 15, 14, 30, 5};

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
      {"a\\b", PathStyle::posix, "b"},  // "\" separates in the name rule
      {"C:", PathStyle::posix, "C:"},   // no drives on POSIX
      {"", PathStyle::posix, "backup"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(archive_base(c.origem, c.style), c.base) << "origem: " << c.origem;
}

TEST(ArchiveNames, FollowTheDatedFormats) {
  EXPECT_EQ(first_choice_name("Docs", morning), "20260315_Docs.zip");
  EXPECT_EQ(second_choice_name("Docs", morning), "20260315_143005_Docs.zip");
  EXPECT_EQ(first_choice_name("backup", {2027, 1, 2, 3, 4, 5}), "20270102_backup.zip");
  EXPECT_EQ(second_choice_name("x", {2027, 1, 2, 3, 4, 5}), "20270102_030405_x.zip");
  EXPECT_EQ(numbered_name("20260315_143005_Docs.zip", 2), "20260315_143005_Docs_2.zip");
  EXPECT_EQ(numbered_name("20260315_Docs.zip", 11), "20260315_Docs_11.zip");
  EXPECT_EQ(numbered_name("no_extension", 3), "no_extension_3");
  // The same rule numbers entries that would share a name in a folder.
  EXPECT_EQ(numbered_name("Relatório.txt", 2), "Relatório_2.txt");
  EXPECT_EQ(numbered_name(".profile", 2), ".profile_2");
}

// The one search behind every choice of a free name: the launch's, the
// temporary file's and the publication's.
TEST(FirstFree, StopsAtTheFirstClaimAndGivesUpAfterItsBound) {
  std::vector<unsigned> tried;
  EXPECT_EQ(first_free([&](unsigned n) {
              tried.push_back(n);
              return n == 3;
            }),
            3u);
  EXPECT_EQ(tried, (std::vector<unsigned>{1, 2, 3}));
  unsigned calls = 0;
  EXPECT_EQ(first_free([&](unsigned) {
              ++calls;
              return false;
            }),
            std::nullopt);
  EXPECT_EQ(calls, max_name_tries);
}

}  // namespace
