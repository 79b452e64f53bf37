// The window's background job, as the window sees it: one owner for the
// job's thread and for everything that thread shares with the window.
//
// Lifetime. launch() starts the job's body on a new thread and detaches it,
// so that nothing ever waits for a whole job. The body may hold the window's
// address (PackApp's _zip_worker runs on it) and reaches the window only
// through post(), which queues a function to run on the window's thread, in
// posting order. The window is never pulled from under a running body,
// because the window's destruction goes through ~JobThread first:
//  1. posting stops: post() drops its function from then on, and what is
//     already queued dies with the window (Qt drops the events of a
//     destroyed object);
//  2. the latest job is asked to stop (the engine then removes its temporary
//     archive; its last reports are dropped, since posting has stopped) and
//     is waited for, a short bounded time, until its body has returned;
//  3. if it has not, the process ends at once, before any further destructor
//     could run under the body's feet.
// A job launched earlier has finished its body before a later launch
// (the window waits for it with wait_for_latest() before launching the next
// one), so only the latest needs waiting for.
//
// Ownership: the window owns its JobThread; each thread shares with it,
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
  // Posts go to `window`'s thread; `window` must outlive this object.
  explicit JobThread(QObject* window);
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Runs body(stop) on a new, detached thread; `stop` is requested when the
  // window is destroyed. Returns at once.
  void launch(std::function<void(std::stop_token stop)> body);

  // Asks the latest job to stop, as the user's "Cancelar" does: unlike the
  // window's destruction, posting goes on, so the job's last reports (the
  // engine's `cancelled`, or its success if the request came too late) and
  // its restore still reach the window. Returns at once.
  void request_stop();

  // Waits until the latest job's body has returned, when its last post is
  // already queued (the wait is then a matter of microseconds). Returns at
  // once when no job was launched.
  void wait_for_latest();

  // Queues fn to run on the window's thread; returns without waiting. Drops
  // fn once the window is being destroyed.
  void post(std::function<void()> fn);

 private:
  struct Poster;
  struct Job;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<Job> latest_;  // null until the first launch
};
