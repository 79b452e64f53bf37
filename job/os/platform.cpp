// Platform-neutral parts of platform.h; the rest is in platform_posix.cpp and
// platform_windows.cpp.
#include "job/os/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "job/os/paths.h"

namespace tolvane {

std::string describe_error(const std::string& platform_text, const fs::path& path) {
  return platform_text + ": " + path_to_utf8(path);
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t nbytes) {
  if (!hook_) return write_raw(offset, data, nbytes);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> copy(p, p + nbytes);
  hook_(offset, copy.data(), copy.size());
  write_raw(offset, copy.data(), copy.size());
}

namespace {

std::atomic<bool> ids_reported_as_zero{false};

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t seconds_1601_to_1970 = 11644473600;
constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::int64_t ticks_1601_to_1970 = seconds_1601_to_1970 * ticks_per_second;

// whole * unit + part, or the nearest end of int64 where that lies past it.
std::int64_t saturated(std::int64_t whole, std::int64_t unit, std::int64_t part) {
  // A part of a unit, of the other sign than a negative whole, is moved a
  // unit across first, so that the end is met where the sum meets it.
  if (whole < 0 && part > 0 && part < unit) {
    ++whole;
    part -= unit;
  }
  if (whole > int64_max / unit) return int64_max;
  if (whole < int64_min / unit) return int64_min;
  const std::int64_t scaled = whole * unit;
  if (part > 0 && scaled > int64_max - part) return int64_max;
  if (part < 0 && scaled < int64_min - part) return int64_min;
  return scaled + part;
}

}  // namespace

std::optional<FileId> known_id(std::uint64_t volume, std::uint64_t file) {
  if (ids_reported_as_zero.load(std::memory_order_relaxed)) volume = file = 0;
  constexpr std::uint64_t not_established = ~std::uint64_t{0};
  if (volume == 0 || file == 0 || file == not_established) return std::nullopt;
  return FileId{volume, file};
}

IdsReportedAsZero::IdsReportedAsZero() { ids_reported_as_zero.store(true); }
IdsReportedAsZero::~IdsReportedAsZero() { ids_reported_as_zero.store(false); }

std::int64_t unix_ns(std::int64_t unix_seconds, std::int64_t nanoseconds) {
  return saturated(unix_seconds, 1000000000, nanoseconds);
}

std::uint64_t ticks_since_1601(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  if (unix_seconds < -seconds_1601_to_1970 ||
      unix_seconds > int64_max / ticks_per_second - seconds_1601_to_1970)
    return 0;
  const std::int64_t whole = (unix_seconds + seconds_1601_to_1970) * ticks_per_second;
  const std::int64_t part = nanoseconds / 100;
  return whole > int64_max - part ? 0 : static_cast<std::uint64_t>(whole + part);
}

std::int64_t unix_ns_from_ticks(std::int64_t ticks) {
  if (ticks < int64_min + ticks_1601_to_1970) return int64_min;
  return saturated(ticks - ticks_1601_to_1970, 100, 0);
}

std::int64_t unix_seconds_from_ticks(std::int64_t ticks) {
  // Rounded down, so that times before 1970 (and 1601) round the same way
  // as on POSIX.
  std::int64_t seconds = ticks / ticks_per_second;
  if (ticks % ticks_per_second < 0) --seconds;
  return seconds - seconds_1601_to_1970;
}

namespace {

bool known(const FileId& id) { return id.file != 0 && id.file != UINT64_MAX; }

}  // namespace

bool known_different(const FileId& a, const FileId& b) { return known(a) && known(b) && a != b; }

unsigned worker_count(unsigned threads) {
  return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

LocalTime local_now() {
  return to_local_time(static_cast<std::int64_t>(std::time(nullptr))).value_or(LocalTime{});
}

}  // namespace tolvane
