/*
 * Records the end in a flag under a mutex, so a wait that begins afterwards returns true at once.
 */
#include "app/job_control.h"

namespace tolvane {

void JobControl::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_cv_.notify_all();
}

bool JobControl::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return ended_cv_.wait_for(lock, limit, [this] { return ended_; });
}

}  // namespace tolvane
