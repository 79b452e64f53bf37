// Posting functions from any thread to run on the thread of one QObject (the
// window), guarded so that nothing is posted once the window has let go.
//
// Shared through std::shared_ptr by the window and its worker threads. The
// window calls detach() before it is destroyed; from then on post() drops
// the function. Functions already queued are dropped by Qt when their target
// is destroyed, so a posted function never runs on a dead window.
// Thread rules: post() and detach() are safe from any thread; the posted
// functions run on the target's thread, one at a time, in posting order.
#pragma once

#include <functional>
#include <mutex>

class QObject;

class GuardedPoster {
 public:
  explicit GuardedPoster(QObject* target);

  // Queues fn to run on the target's thread; returns without waiting.
  // Returns false (and drops fn) when the target has been detached.
  bool post(std::function<void()> fn);

  // Stops all further posting; waits for a post in progress to finish.
  void detach();

 private:
  std::mutex mutex_;
  QObject* target_;  // not owned; null once detached
};
