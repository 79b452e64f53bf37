// A broken-down local wall-clock time, and the clock that gives one.
//
// The archive's dated name and the entries' MS-DOS time fields are both
// written in the user's local time, so both start from this type. Converting
// a POSIX time to it is a platform service (to_local_time in platform.h).
// Thread rules: local_now is safe from any thread.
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

// The local clock, now. A clock the platform cannot convert gives the
// default value above rather than failing the launch.
LocalTime local_now();

}  // namespace tolvane
