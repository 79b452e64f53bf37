// A broken-down local wall-clock time.
//
// The archive's dated name and the entries' MS-DOS time fields are both
// written in the user's local time, so both start from this type. Reading
// the clock and converting a POSIX time to it are platform services
// (local_now and to_local_time in platform.h). A plain value.
#pragma once

namespace tolvane {

// Year (4 digits), month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-59
// (60 on a leap second).
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

}  // namespace tolvane
