// Keeps a job's JobProgress and reports it to the job's sink, at most once
// per interval, so that the reports stay few (about ten a second) whatever
// the number of files or bytes, and once more, exact, at the end.
//
// Units: files and entries as counts, input and read-back in bytes,
// times from the steady clock. The meter counts what it is told; it holds
// the counts between the caller's steps.
// Thread rules: `listed` comes from the listing's thread, the writing
// steps from the job's thread, `checked` from several read-back threads
// at once. A lock makes every report whole and one at a time; a report is
// made while it is held, so a sink sees its calls one after another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
  // The exact last report, whatever the interval.
  void finish();

 private:
  // Reports when the interval has passed since the last report (or since
  // the start). Called with the lock held.
  void report_if_due();
  void report();

  JobSink& sink_;
  const std::chrono::milliseconds interval_;
  const Clock::time_point started_;
  const bool read_back_;
  std::mutex mutex_;
  JobProgress progress_;
  std::uint64_t listed_done_nbytes_ = 0;  // the files done with, as listed
  std::uint64_t in_hand_nbytes_ = 0;      // counted of the file in hand
  Clock::time_point last_report_;
};

}  // namespace tolvane
