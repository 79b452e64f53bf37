#include "app/guarded_poster.h"

#include <QMetaObject>
#include <QObject>

GuardedPoster::GuardedPoster(QObject* target) : target_(target) {}

bool GuardedPoster::post(std::function<void()> fn) {
  // The lock spans the queuing so that detach() cannot slip in between the
  // check and the use of target_.
  std::lock_guard lock(mutex_);
  if (target_ == nullptr) return false;
  return QMetaObject::invokeMethod(target_, std::move(fn),
                                   Qt::QueuedConnection);
}

void GuardedPoster::detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}
