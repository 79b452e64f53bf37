/*
 * Packs times into ZIP's MS-DOS fields, with POSIX times going through the platform's local-time
 * conversion first, and range-checks them for the 32-bit timestamp.
 */
#include "job/zip/dos_time.h"

#include <limits>

#include "job/os/platform.h"

namespace tolvane {
namespace {

constexpr LocalTime dos_first{1980, 1, 1, 0, 0, 0};
constexpr LocalTime dos_last{2107, 12, 31, 23, 59, 58};
constexpr std::int64_t unix_1980 = 315532800;  // 1980-01-01 00:00:00 UTC

}  // namespace

DosStamp dos_stamp(const LocalTime& local) {
  LocalTime t = local;
  if (t.year < 1980) t = dos_first;
  // The year has seven bits above the month, so 2107 - 1980 = 127 is the largest that fits.
  if (t.year > 2107) t = dos_last;
  const int second = t.second > 59 ? 59 : t.second;  // a leap second
  DosStamp s;
  // 13:45:31 gives 26624 + 1440 + 15 = 28079; the odd second is lost.
  s.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (second / 2));
  s.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  return s;
}

DosStamp dos_stamp_from_unix(std::int64_t unix_seconds) {
  if (const auto local = to_local_time(unix_seconds)) return dos_stamp(*local);
  return dos_stamp(unix_seconds < unix_1980 ? dos_first : dos_last);
}

std::optional<std::int32_t> unix_time32(std::int64_t unix_seconds) {
  // Compared in 64 bits, before the cast could change the value.
  if (unix_seconds < 0 || unix_seconds > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(unix_seconds);
}

}  // namespace tolvane
