// Platform-neutral parts of platform.h; the rest is in platform_posix.cpp and
// platform_windows.cpp.
#include "job/os/platform.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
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

std::uint64_t ticks_since_1601(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t seconds_1601_to_1970 = 11644473600;
  constexpr std::int64_t ticks_per_second = 10000000;
  if (unix_seconds < -seconds_1601_to_1970 ||
      unix_seconds > INT64_MAX / ticks_per_second - seconds_1601_to_1970 - 1)
    return 0;
  return static_cast<std::uint64_t>((unix_seconds + seconds_1601_to_1970) * ticks_per_second +
                                    nanoseconds / 100);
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
