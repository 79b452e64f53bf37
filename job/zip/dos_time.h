// Modification times in the forms a ZIP entry stores them.
//
// The MS-DOS date and time fields hold local wall-clock time from 1980-01-01
// 00:00:00 to 2107-12-31 23:59:58 in 2-second steps. A time outside that
// range is clamped to the nearest end instead of losing the file; the exact
// instant still travels in the extended-timestamp field (0x5455) whenever it
// lies between 1970 and 2038. The field is signed, but 7-Zip and libarchive
// read it as unsigned: a time before 1970 would come back in 2101, so such a
// file keeps only its clamped MS-DOS time. Pure functions; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>

#include "job/os/local_time.h"

namespace tolvane {

struct DosStamp {
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// The MS-DOS fields of a local time, clamped to the range they can hold.
DosStamp dos_stamp(const LocalTime& local);

// The MS-DOS fields of a POSIX time, through the local time zone. A time the
// platform cannot convert is clamped by its sign (before or after 1980).
DosStamp dos_stamp_from_unix(std::int64_t unix_seconds);

// The value for the extended-timestamp field, or nothing when the time is
// before 1970 or does not fit the signed 32-bit slot (the field is then left
// out).
std::optional<std::int32_t> unix_time32(std::int64_t unix_seconds);

}  // namespace tolvane
