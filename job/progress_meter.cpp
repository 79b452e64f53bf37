/*
 * Keeps one JobProgress under a single lock and hands it to the sink when enough time has passed.
 * The step methods take the lock, change the counts and go through report_if_due; check_starts
 * only sets totals, and finish reports whatever the interval. The ticker thread uses the same lock
 * and the same gate, so its reports and those of the steps share one interval.
 */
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
  // With 100 bytes listed and 90 counted, 20 more give 100, not 110. Further reads of that file
  // then change nothing and return early.
  in_hand_nbytes_ = std::min(listed_nbytes, in_hand_nbytes_ + nbytes);
  if (in_hand_nbytes_ == before) return;
  progress_.input_done_nbytes = listed_done_nbytes_ + in_hand_nbytes_;
  report_if_due();
}

void ProgressMeter::file_done(std::uint64_t listed_nbytes) {
  const std::lock_guard lock(mutex_);
  // The whole listed size counts, however much was read: after 60 of 100 bytes the sum rises by
  // the other 40 and never falls back.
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

void ProgressMeter::cloud_wait_starts(std::size_t index, std::string name) {
  const std::lock_guard lock(mutex_);
  // Overlapping waits count once: one from 0 s to 5 s and another from 3 s to 8 s add 8 s, not 10.
  if (cloud_waits_.empty()) cloud_waits_since_ = Clock::now();
  cloud_waits_.emplace(index, std::move(name));
  if (!ticker_.joinable())
    ticker_ = std::jthread([this](std::stop_token stop) { tick_while_fetching(stop); });
  report_if_due();
}

void ProgressMeter::cloud_wait_ends(std::size_t index, bool fetched) {
  const std::lock_guard lock(mutex_);
  // An index with no wait under way is ignored, so a repeated end cannot count a fetch twice.
  if (cloud_waits_.erase(index) == 0) return;
  if (cloud_waits_.empty()) cloud_waited_ += Clock::now() - cloud_waits_since_;
  if (fetched) ++progress_.cloud_files_fetched;
  report_if_due();
}

void ProgressMeter::tick_while_fetching(std::stop_token stop) {
  // Never spinning, even where every step is reported (interval 0).
  const auto tick = std::max<Clock::duration>(interval_, std::chrono::milliseconds(20));
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // The predicate is constantly false, so only the tick or a stop ends the wait. The lock is
    // released meanwhile, which lets the steps go on.
    ticker_wakes_.wait_for(lock, stop, tick, [] { return false; });
    if (!stop.stop_requested() && !cloud_waits_.empty()) report_if_due();
  }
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
  const Clock::time_point now = Clock::now();
  last_report_ = now;
  progress_.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
  Clock::duration waited = cloud_waited_;
  // A wait still open adds its time so far; cloud_waited_ itself changes only when the last wait
  // ends.
  if (!cloud_waits_.empty()) waited += now - cloud_waits_since_;
  progress_.cloud_wait = std::chrono::duration_cast<std::chrono::milliseconds>(waited);
  progress_.cloud_fetching = cloud_waits_.empty() ? std::string() : cloud_waits_.begin()->second;
  // The mutex is held here and is not recursive: a sink must not call back into this meter.
  sink_.advanced(progress_);
}

}  // namespace tolvane
