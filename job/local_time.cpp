/*
 * Takes the system time in whole seconds and converts it to local time.
 */
#include "job/local_time.h"

#include <cstdint>
#include <ctime>

#include "job/platform.h"

namespace tolvane {

LocalTime local_now() {
  return to_local_time(static_cast<std::int64_t>(std::time(nullptr))).value_or(LocalTime{});
}

}  // namespace tolvane
