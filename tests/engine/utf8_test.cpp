// The one UTF-8 encoder, at each length's edges, checked against the
// well-formedness rules the names are held to; and the legacy decoding that
// uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/base/utf8.h"

using namespace tolvane;

namespace {

TEST(Utf8, EncodesEveryLengthToItsEdges) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xF3, "\xC3\xB3"},  // ó
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},  // €
      {0xD7FF, "\xED\x9F\xBF"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    std::string out = "a";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "a" + c.bytes);
    EXPECT_EQ(utf8_sequence_nbytes(c.bytes), c.bytes.size());
  }
}

TEST(Utf8, ReadsWindows1252IncludingItsUnassignedBytes) {
  EXPECT_EQ(utf8_from_windows1252("Relat\xf3rio \x80 \x81\x9d \xff"),
            "Relat\xC3\xB3rio \xE2\x82\xAC \xC2\x81\xC2\x9D \xC3\xBF");
  EXPECT_EQ(utf8_from_windows1252("plain"), "plain");
}

}  // namespace
