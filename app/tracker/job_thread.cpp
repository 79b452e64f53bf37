#include "app/tracker/job_thread.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "job/archive/archive_file.h"

namespace {

// How long the window's destruction waits for a stopped job to remove its
// temporary archive before the process ends regardless.
constexpr std::chrono::milliseconds stop_wait_limit{3000};
// How long the process then waits for a temporary archive that is being
// made or renamed at that moment, before it ends regardless.
constexpr std::chrono::milliseconds removal_wait_limit{1000};

}  // namespace

// The address posts go to (the tracker), cleared under the lock when
// posting stops.
struct JobThread::Poster {
  std::mutex mutex;
  QObject* target = nullptr;  // not owned; null once posting has stopped
};

// One job's stop request and its body's word that it has returned.
struct JobThread::Job {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
};

JobThread::JobThread(QObject* target) : poster_(std::make_shared<Poster>()) {
  poster_->target = target;
}

void JobThread::launch(std::function<void(std::stop_token stop)> body) {
  auto job = std::make_shared<Job>();
  latest_ = job;
  std::thread([job, body = std::move(body)] {
    body(job->stop.get_token());
    {
      std::lock_guard lock(job->mutex);
      job->ended = true;
    }
    job->ended_cv.notify_all();
  }).detach();
}

void JobThread::request_stop() {
  if (latest_ != nullptr) latest_->stop.request_stop();
}

void JobThread::wait_for_latest() {
  if (latest_ == nullptr) return;
  std::unique_lock lock(latest_->mutex);
  latest_->ended_cv.wait_for(lock, stop_wait_limit, [this] { return latest_->ended; });
}

void JobThread::post(std::function<void()> fn) {
  // The lock spans the queuing, so that posting cannot stop between the
  // check and the use of the target's address.
  std::lock_guard lock(poster_->mutex);
  if (poster_->target == nullptr) return;
  QMetaObject::invokeMethod(poster_->target, std::move(fn), Qt::QueuedConnection);
}

JobThread::~JobThread() {
  {
    std::lock_guard lock(poster_->mutex);  // waits for a post in progress
    poster_->target = nullptr;
  }
  if (latest_ == nullptr) return;
  latest_->stop.request_stop();
  std::unique_lock lock(latest_->mutex);
  if (latest_->ended_cv.wait_for(lock, stop_wait_limit, [this] { return latest_->ended; })) return;
  // The job is still busy (a sync to a slow drive or a share, say) and its
  // own cleanup would come too late: its temporary archive, where it has a
  // name, goes now, since nothing removes it once the process has ended.
  tolvane::remove_unpublished_archives(removal_wait_limit);
  std::_Exit(EXIT_FAILURE);
}
