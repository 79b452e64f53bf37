// The window's background job, as its tracker sees it: one owner for the
// job's thread and for everything that thread shares with the window.
//
// Lifetime. launch() starts the job's body on a new thread and detaches it,
// so that nothing ever waits for a whole job. The body may hold the
// tracker's address (JobTracker's _zip_worker runs on it) and reaches the
// window's thread only through post(), which queues a function to run there
// on the posts' target (the tracker), in posting order. The tracker is
// never pulled from under a running body, because its destruction goes
// through ~JobThread first:
//  1. posting stops: post() drops its function from then on, and what is
//     already queued dies with the target (Qt drops the events of a
//     destroyed object);
//  2. the latest job is asked to stop (the engine then removes its temporary
//     archive; its last reports are dropped, since posting has stopped) and
//     is waited for, a short bounded time, until its body has returned;
//  3. if it has not (a sync to a slow drive can take minutes), the engine's
//     named temporary archives are removed (remove_unpublished_archives)
//     and the process ends at once, before any further destructor could run
//     under the body's feet.
// A job launched earlier has finished its body before a later launch
// (the tracker waits for it with wait_for_latest() before launching the next
// one), so only the latest needs waiting for.
//
// Ownership: the tracker owns its JobThread; each thread shares with it,
// through shared_ptr, the poster and its own job's stop/ended state, so
// either side may outlive the other. Free of widgets.
// Thread rules: construction, launch() and destruction on the window's
// thread; post() from any thread.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

class QObject;

class JobThread {
 public:
  // Posts go to `target` on its thread; `target` must outlive this object.
  explicit JobThread(QObject* target);
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Runs body(stop) on a new, detached thread; `stop` is requested when the
  // tracker is destroyed. Returns at once.
  void launch(std::function<void(std::stop_token stop)> body);

  // Asks the latest job to stop, as the user's "Cancelar" does: unlike the
  // tracker's destruction, posting goes on, so the job's last reports (the
  // engine's `cancelled`, or its success if the request came too late) and
  // its restore still reach the window. Returns at once.
  void request_stop();

  // Waits until the latest job's body has returned, when its last post is
  // already queued (the wait is then a matter of microseconds). Returns at
  // once when no job was launched.
  void wait_for_latest();

  // Queues fn to run on the target's thread; returns without waiting. Drops
  // fn once the target is being destroyed.
  void post(std::function<void()> fn);

 private:
  struct Poster;
  struct Job;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<Job> latest_;  // null until the first launch
};
