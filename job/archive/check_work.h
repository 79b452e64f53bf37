// The read-back check's work as its threads share it: the units of work
// handed out in archive order, each to one thread only, and the verdict they
// build together, the first entry found wrong.
//
// Roles. Every call is safe from any thread; the roles say who calls what:
//  - workers, any number: take() hands out the next unit; wrong(entry) says
//    an entry was found wrong; part_done(p) counts one checked part of the
//    parted entry p, and answers true to the call that counts its last one;
//    fail(e) keeps e (the first error given) and makes every later take()
//    return nothing;
//  - the owner, once every worker has returned: verdict().
//
// Order: units go out in the order given, and none goes out whose first
// entry lies after the first entry found wrong so far: every entry before a
// wrong one is still checked, so the one the verdict names is the first in
// the archive, whatever order the threads finish in.
//
// Memory: everything a worker wrote before its part_done() call (a part's
// CRC-32) is visible to the thread whose call answers true.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace tolvane {

class CheckWork {
 public:
  // `unit_first_entries[u]`: the first entry unit u checks, never less than
  // the one before. `parts_per_entry[p]`: how many parts the parted entry p
  // has. `wrong`: an entry already found wrong before any unit runs.
  CheckWork(std::vector<std::size_t> unit_first_entries, std::vector<std::size_t> parts_per_entry,
            std::optional<std::size_t> wrong, std::stop_token stop);
  CheckWork(const CheckWork&) = delete;
  CheckWork& operator=(const CheckWork&) = delete;

  // ---- workers
  // The next unit; nothing once all are handed out, or the next one lies
  // after an entry found wrong, or a stop was requested, or a worker failed.
  std::optional<std::size_t> take();
  // Entry `entry` differs from what was meant; the lowest one is kept.
  void wrong(std::size_t entry);
  // One more part of parted entry `p` checked; true when it was the last.
  bool part_done(std::size_t p);
  void fail(std::exception_ptr error);

  // ---- owner
  // Throws Stopped (reasons.h) when a stop was requested, else the error a
  // worker failed with; else the first entry found wrong, or nothing.
  std::optional<std::size_t> verdict() const;

 private:
  const std::vector<std::size_t> unit_first_entries_;
  const std::stop_token stop_;
  mutable std::mutex mutex_;
  std::vector<std::size_t> parts_left_;
  std::size_t next_unit_ = 0;
  std::optional<std::size_t> first_wrong_;
  std::exception_ptr error_;
};

}  // namespace tolvane
