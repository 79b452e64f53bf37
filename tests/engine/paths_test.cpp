// Text <-> path conversions keep every name, on each platform.
#include <gtest/gtest.h>

#include "job/os/paths.h"

using namespace tolvane;

namespace {

TEST(Paths, Utf8RoundTripsThroughPaths) {
  for (const char* text : {"Relatório.txt", "資料/報告.txt", "emoji 😀.txt", "plain.txt"})
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
}

#ifdef _WIN32
TEST(Paths, UnpairedSurrogateInAWindowsNameBecomesTheReplacementCharacter) {
  const std::wstring name = L"a\xD800z\xDC00.txt";  // NTFS accepts such names
  EXPECT_EQ(path_to_utf8(fs::path(name)), "a\xEF\xBF\xBDz\xEF\xBF\xBD.txt");
  EXPECT_EQ(path_to_utf8(fs::path(L"\xD83D\xDE00")), "\xF0\x9F\x98\x80");  // a pair stays one
}
#else
TEST(Paths, NonUtf8NameKeepsItsBytesOnPosix) {
  const std::string bytes = "caf\xE9.txt";  // Latin-1, not UTF-8
  EXPECT_EQ(path_to_utf8(fs::path(bytes)), bytes);
}
#endif

}  // namespace
