// Names as Windows compares them: one name whatever the case, by the
// simple one-to-one upper-case mappings that lead back to the letter, and
// nothing more.
#include <gtest/gtest.h>

#include <string>

#include "job/names/windows_case.h"

using namespace tolvane;

namespace {

TEST(WindowsCase, NamesThatDifferOnlyInCaseAreOne) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Foto.jpg", "foto.JPG", true},
      {"ação.txt", "AÇÃO.TXT", true},
      {"σ", "Σ", true},
      {"ς", "Σ", false},                    // final sigma: Σ is σ's capital
      {"Ÿ", "ÿ", true},                     // their cases lie in two blocks
      {"Ā", "ā", true},                     // pairs of Latin Extended-A
      {"µ", "Μ", false},                    // micro sign and capital mu
      {"ı", "I", false},                    // dotless i: I is i's capital
      {"Привет", "ПРИВЕТ", true},           // Cyrillic
      {"ǅ", "Ǆ", false},                    // a title-case digraph
      {"straße", "STRASSE", false},         // no one-to-one mapping
      {"\u212A", "k", false},               // the Kelvin sign stays itself
      {"é", "e\u0301", false},              // nothing is normalised
      {"\U00010428", "\U00010400", false},  // beyond the plane: as NTFS
      {"a", "ab", false},
      {"", "", true},
      {"caf\xE9", "CAF\xC9", false},  // not UTF-8: byte by byte
      {"a\xFF", "A\xFF", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_windows_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_windows_name(c.b, c.a), c.same) << c.b << " / " << c.a;
    if (c.same) {
      EXPECT_EQ(windows_name_hash(c.a), windows_name_hash(c.b)) << c.a;
    }
  }
}

}  // namespace
