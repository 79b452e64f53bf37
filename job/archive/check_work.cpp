/*
 * Hands out units and gathers findings under one mutex, so a wrong entry or an error from one
 * thread limits the next take() of the others.
 */
#include "job/archive/check_work.h"

#include "job/reports/reasons.h"

namespace tolvane {

CheckWork::CheckWork(std::vector<std::size_t> unit_first_entries,
                     std::vector<std::size_t> parts_per_entry, std::optional<std::size_t> wrong,
                     std::stop_token stop)
    : unit_first_entries_(std::move(unit_first_entries)),
      stop_(std::move(stop)),
      parts_left_(std::move(parts_per_entry)),
      first_wrong_(wrong) {}

std::optional<std::size_t> CheckWork::take() {
  const std::lock_guard lock(mutex_);
  if (next_unit_ >= unit_first_entries_.size() || error_ || stop_.stop_requested())
    return std::nullopt;
  // With entry 7 wrong, units starting at 5 or 7 still go out, one starting at 8 does not; starts
  // never decrease, so no later unit qualifies either.
  if (first_wrong_ && unit_first_entries_[next_unit_] > *first_wrong_) return std::nullopt;
  return next_unit_++;
}

void CheckWork::wrong(std::size_t entry) {
  const std::lock_guard lock(mutex_);
  if (!first_wrong_ || entry < *first_wrong_) first_wrong_ = entry;
}

bool CheckWork::part_done(std::size_t p) {
  const std::lock_guard lock(mutex_);
  // A count of 3 answers false, false, true; a further call would wrap the unsigned count.
  return --parts_left_[p] == 0;
}

void CheckWork::fail(std::exception_ptr error) {
  const std::lock_guard lock(mutex_);
  if (!error_) error_ = std::move(error);
}

std::optional<std::size_t> CheckWork::verdict() const {
  const std::lock_guard lock(mutex_);
  // Tested first because a stop may leave earlier units unchecked, so first_wrong_ would prove
  // nothing.
  if (stop_.stop_requested()) throw Stopped{};
  if (error_) std::rethrow_exception(error_);
  return first_wrong_;
}

}  // namespace tolvane
