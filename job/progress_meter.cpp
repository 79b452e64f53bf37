#include "job/progress_meter.h"

#include <algorithm>

namespace tolvane {

ProgressMeter::ProgressMeter(JobSink& sink, std::chrono::milliseconds interval,
                             Clock::time_point started, bool read_back)
    : sink_(sink),
      interval_(interval),
      started_(started),
      read_back_(read_back),
      last_report_(started) {}

void ProgressMeter::listed(std::size_t files_total, std::uint64_t input_total_nbytes, bool ended) {
  const std::lock_guard lock(mutex_);
  progress_.files_total = files_total;
  progress_.input_total_nbytes = input_total_nbytes;
  if (ended) {
    progress_.listing_done = true;
    if (read_back_) {
      progress_.check_total_entries = files_total;
      progress_.check_total_nbytes = input_total_nbytes;
    }
  }
  report_if_due();
}

void ProgressMeter::file_read(std::uint64_t nbytes, std::uint64_t listed_nbytes) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t before = in_hand_nbytes_;
  in_hand_nbytes_ = std::min(listed_nbytes, in_hand_nbytes_ + nbytes);
  if (in_hand_nbytes_ == before) return;
  progress_.input_done_nbytes = listed_done_nbytes_ + in_hand_nbytes_;
  report_if_due();
}

void ProgressMeter::file_done(std::uint64_t listed_nbytes) {
  const std::lock_guard lock(mutex_);
  listed_done_nbytes_ += listed_nbytes;
  in_hand_nbytes_ = 0;
  progress_.input_done_nbytes = listed_done_nbytes_;
  ++progress_.files_done;
  report_if_due();
}

void ProgressMeter::check_starts(std::size_t entries_total, std::uint64_t nbytes_total) {
  const std::lock_guard lock(mutex_);
  progress_.check_total_entries = entries_total;
  progress_.check_total_nbytes = nbytes_total;
}

void ProgressMeter::checked(std::size_t entries, std::uint64_t nbytes) {
  const std::lock_guard lock(mutex_);
  // A damaged entry can inflate to more than it should before it is found
  // out: the count never passes its total.
  progress_.checked_entries =
      std::min(progress_.check_total_entries, progress_.checked_entries + entries);
  progress_.checked_nbytes =
      std::min(progress_.check_total_nbytes, progress_.checked_nbytes + nbytes);
  report_if_due();
}

void ProgressMeter::finish() {
  const std::lock_guard lock(mutex_);
  report();
}

void ProgressMeter::report_if_due() {
  // Nothing listed yet, nothing to tell: an empty folder's job reports
  // only its outcome.
  if (progress_.files_total != 0 && Clock::now() - last_report_ >= interval_) report();
}

void ProgressMeter::report() {
  last_report_ = Clock::now();
  progress_.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(last_report_ - started_);
  sink_.advanced(progress_);
}

}  // namespace tolvane
