// Platform-neutral parts of platform.h; the rest is in platform_posix.cpp and
// platform_windows.cpp.
#include "job/platform.h"

#include <ctime>

#include "job/paths.h"

namespace tolvane {

std::string describe_error(const std::string& platform_text, const fs::path& path) {
  return platform_text + ": " + path_to_utf8(path);
}

LocalTime local_now() {
  return to_local_time(static_cast<std::int64_t>(std::time(nullptr))).value_or(LocalTime{});
}

}  // namespace tolvane
