// Keeps a job's JobProgress and reports it to the job's sink, at most once
// per interval, so that the reports stay few (about ten a second) whatever
// the number of files or bytes, and once more, exact, at the end.
//
// Units: files and entries as counts, input and read-back in bytes,
// times from the steady clock. The meter counts what it is told; it holds
// the counts between the caller's steps.
// While a file only in the cloud is being fetched, nothing else may move
// for a long time (the job waits for it): a thread of the meter's own then
// reports at each interval, so that the report says what is fetched and
// its time goes on; it reports nothing once no fetch is under way.
// Thread rules: `listed` comes from the listing's thread, the writing
// steps from the job's thread, `checked` from several read-back threads
// at once, the cloud's waits from several reading threads at once. A lock
// makes every report whole and one at a time; a report is made while it
// is held, so a sink sees its calls one after another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "job/reports/job_reports.h"

namespace tolvane {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // `started`: when the job started (elapsed counts from there). With
  // `read_back`, the archive is expected to hold every file at its listed
  // size until check_starts says otherwise.
  ProgressMeter(JobSink& sink, std::chrono::milliseconds interval, Clock::time_point started,
                bool read_back);

  // The files listed so far and their listed sizes; `ended`: that is all
  // of them. The totals only grow.
  void listed(std::size_t files_total, std::uint64_t input_total_nbytes, bool ended);
  // nbytes more of the file in hand have been read and written; its listed
  // size caps what it counts for.
  void file_read(std::uint64_t nbytes, std::uint64_t listed_nbytes);
  // The file in hand is done with, added or not: it counts for its listed size.
  void file_done(std::uint64_t listed_nbytes);
  // The archive is complete and its read-back starts, over what it holds.
  void check_starts(std::size_t entries_total, std::uint64_t nbytes_total);
  // More entries, or more bytes of an entry in hand, were found as written.
  void checked(std::size_t entries, std::uint64_t nbytes);
  // A read of file `index` (of the listing), whose bytes are only in the
  // cloud, starts and may wait while the system fetches it; `name` as
  // listed. Several may be under way at once.
  void cloud_wait_starts(std::size_t index, std::string name);
  // That read has ended; `fetched`: the file has been read to its end.
  void cloud_wait_ends(std::size_t index, bool fetched);
  // The exact last report, whatever the interval.
  void finish();

 private:
  // Reports when the interval has passed since the last report (or since
  // the start). Called with the lock held.
  void report_if_due();
  void report();
  // Reports at each interval while a fetch is under way (the ticker's body).
  void tick_while_fetching(std::stop_token stop);

  JobSink& sink_;
  const std::chrono::milliseconds interval_;
  const Clock::time_point started_;
  const bool read_back_;
  std::mutex mutex_;
  JobProgress progress_;
  std::uint64_t listed_done_nbytes_ = 0;  // the files done with, as listed
  std::uint64_t in_hand_nbytes_ = 0;      // counted of the file in hand
  Clock::time_point last_report_;
  // The reads of files in the cloud under way, by index, with their names.
  std::map<std::size_t, std::string> cloud_waits_;
  Clock::time_point cloud_waits_since_;  // when the first of them began
  Clock::duration cloud_waited_{};       // before that, with at least one under way
  std::condition_variable_any ticker_wakes_;
  std::jthread ticker_;  // last: stopped and joined before the rest goes
};

}  // namespace tolvane
