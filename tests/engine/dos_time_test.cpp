// MS-DOS date/time fields and the extended timestamp's range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "job/zip/dos_time.h"

using namespace tolvane;

namespace {

DosStamp stamp(int y, int mo, int d, int h, int mi, int s) {
  return {static_cast<std::uint16_t>(h << 11 | mi << 5 | s / 2),
          static_cast<std::uint16_t>((y - 1980) << 9 | mo << 5 | d)};
}

TEST(DosStamp, EncodesAndClampsToTheFieldsRange) {
  const struct {
    LocalTime local;
    DosStamp expected;
  } cases[] = {
      {{2026, 3, 15, 14, 30, 5}, stamp(2026, 3, 15, 14, 30, 4)},  // 2-second steps
      {{1980, 1, 1, 0, 0, 0}, stamp(1980, 1, 1, 0, 0, 0)},
      {{2107, 12, 31, 23, 59, 59}, stamp(2107, 12, 31, 23, 59, 58)},
      {{1975, 6, 1, 12, 0, 0}, stamp(1980, 1, 1, 0, 0, 0)},  // before 1980: the first value
      {{1979, 12, 31, 23, 59, 59}, stamp(1980, 1, 1, 0, 0, 0)},
      {{2110, 1, 1, 0, 0, 0}, stamp(2107, 12, 31, 23, 59, 58)},       // after 2107: the last
      {{2016, 12, 31, 23, 59, 60}, stamp(2016, 12, 31, 23, 59, 58)},  // leap second
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_stamp(c.local), c.expected)
        << c.local.year << "-" << c.local.month << "-" << c.local.day;
  }
}

TEST(DosStamp, FromPosixTimeClampsWhateverTheZone) {
  const DosStamp first = stamp(1980, 1, 1, 0, 0, 0), last = stamp(2107, 12, 31, 23, 59, 58);
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The last second of the year whose count from 1900 fills an int, the
  // C library's broken-down year: its conversion succeeds, and the year
  // must not overflow on its way to the fields.
  constexpr std::int64_t last_second_of_int_year = 67768036191676799;
  // Each a day away from the ends, so that no time zone moves it across them.
  const struct {
    const char* what;
    std::int64_t unix_seconds;
    DosStamp expected;
  } cases[] = {
      {"1975", 157766400, first},
      {"1870", -86400LL * 365 * 100, first},
      {"2110", 4418064000LL, last},
      {"the first 64-bit second", min, first},
      {"a day after it", min + 86400, first},
      {"the last 64-bit second", max, last},
      {"a day before the int year's last second", last_second_of_int_year - 86400, last},
      {"a day after it", last_second_of_int_year + 86400, last},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_stamp_from_unix(c.unix_seconds), c.expected) << c.what;
}

TEST(UnixTime32, CoversExactly1970To2038) {
  // Readers that take the field as unsigned would turn a time before 1970
  // into one after 2100, so those times are not written at all.
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(unix_time32(0), 0);
  EXPECT_EQ(unix_time32(hi), static_cast<std::int32_t>(hi));
  EXPECT_EQ(unix_time32(157766400), 157766400);
  EXPECT_FALSE(unix_time32(-1));
  EXPECT_FALSE(unix_time32(-140000000));
  EXPECT_FALSE(unix_time32(hi + 1));
}

}  // namespace
