// What the window and one running worker share: the way to ask the job to
// stop, and the worker's word that it has ended.
//
// Owned jointly through std::shared_ptr by the window and the worker thread,
// so either may outlive the other. Free of Qt. Thread rules: every member is
// safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tolvane {

class JobControl {
 public:
  // Handed to the engine; stop is requested when the window closes.
  std::stop_source stop;

  // Called by the worker as its very last act on shared state.
  void mark_ended();

  // True once mark_ended has been called; waits at most `limit` for it.
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
};

}  // namespace tolvane
