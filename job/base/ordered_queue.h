// A bounded queue that hands its items out in the order they were put in,
// each only once the work it needs is done: the hand-over between the
// pipeline's reader, its workers and its consumer.
//
// Roles. Every call is safe from any thread; the roles say who calls what:
//  - one producer: push() puts an item at the back, waiting while the queue
//    is full, and end() says that no more will come;
//  - workers, any number: take() lends out the oldest item that still needs
//    work, to one worker only, and done() gives it back finished;
//  - one consumer: pop() takes out the oldest item, waiting until it is
//    done: items leave in push order whatever order the workers finish in;
//  - anyone: close() ends the queue at once: every wait returns, and every
//    later call finds it closed; fail(e) closes it too and keeps e, which
//    pop() throws.
//
// Ownership: the queue owns an item from push() until pop() returns it.
// Between take() and done() the worker that took it is the only thread that
// touches it; the queue itself never looks inside an item.
//
// Bound: push() waits while the items in the queue (pushed, not yet popped)
// weigh as much as the bound, in bytes or in items, unless the queue is
// empty: an item heavier than the bound still passes, alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {

template <class Item>
class OrderedQueue {
 public:
  // What an item counts against the bound.
  struct Weight {
    std::size_t nbytes = 0;
    std::size_t items = 0;
  };

 private:
  struct Entry {
    std::unique_ptr<Item> item;
    Weight weight;
    bool done = false;
  };

 public:
  // An item lent to a worker by take(), until it is given back by done().
  class Lent {
   public:
    Item& operator*() const { return *entry_->item; }
    Item* operator->() const { return entry_->item.get(); }

   private:
    friend OrderedQueue;
    explicit Lent(Entry* entry) : entry_(entry) {}
    Entry* entry_;
  };

  explicit OrderedQueue(Weight bound) : bound_(bound) {}
  OrderedQueue(const OrderedQueue&) = delete;
  OrderedQueue& operator=(const OrderedQueue&) = delete;

  // ---- producer
  // Puts `item` at the back once there is room; `needs_work` says whether a
  // worker must take it before it can be popped. False, and the item is
  // dropped, when the queue is closed.
  bool push(std::unique_ptr<Item> item, Weight weight, bool needs_work);
  // No more items will come.
  void end();

  // ---- workers
  // The oldest item that needs work, waiting for one; nothing when the
  // queue is closed, or ended with nothing left to work on.
  std::optional<Lent> take();
  // Gives back an item that take() lent, its work done.
  void done(Lent lent);

  // ---- consumer
  // Takes out the oldest item, waiting until it is done; nothing when the
  // queue is closed, or ended and empty. Throws what fail() was given.
  std::unique_ptr<Item> pop();

  // ---- anyone
  void close() { shut(nullptr); }
  // Closes the queue and keeps `error` (the first one given) for pop().
  void fail(std::exception_ptr error) { shut(std::move(error)); }
  bool closed() const;

 private:
  bool has_room() const {
    return in_queue_.nbytes < bound_.nbytes && in_queue_.items < bound_.items;
  }
  void shut(std::exception_ptr error);

  const Weight bound_;
  mutable std::mutex mutex_;
  std::condition_variable space_;  // producer: room under the bound
  std::condition_variable work_;   // workers: an item to work on
  std::condition_variable done_;   // consumer: the oldest item is done
  std::deque<Entry> entries_;      // pushed, not yet popped, in push order
  std::deque<Entry*> to_work_;     // entries waiting for a worker
  Weight in_queue_;                // what entries_ weighs
  bool ended_ = false;
  bool closed_ = false;
  std::exception_ptr error_;
};

template <class Item>
bool OrderedQueue<Item>::push(std::unique_ptr<Item> item, Weight weight, bool needs_work) {
  std::unique_lock lock(mutex_);
  space_.wait(lock, [&] { return closed_ || entries_.empty() || has_room(); });
  if (closed_) return false;
  in_queue_.nbytes += weight.nbytes;
  in_queue_.items += weight.items;
  entries_.push_back({std::move(item), weight, !needs_work});
  // A deque keeps its elements where they are as it grows at the back, and
  // an entry leaves only once done: the pointer stays valid while lent.
  if (needs_work) to_work_.push_back(&entries_.back());
  // The consumer waits only for the oldest entry: wake it only for that one.
  const bool done_at_front = !needs_work && entries_.size() == 1;
  lock.unlock();
  if (needs_work)
    work_.notify_one();
  else if (done_at_front)
    done_.notify_one();
  return true;
}

template <class Item>
void OrderedQueue<Item>::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  work_.notify_all();
  done_.notify_all();
}

template <class Item>
auto OrderedQueue<Item>::take() -> std::optional<Lent> {
  std::unique_lock lock(mutex_);
  work_.wait(lock, [&] { return closed_ || !to_work_.empty() || ended_; });
  if (closed_ || to_work_.empty()) return std::nullopt;
  Entry* entry = to_work_.front();
  to_work_.pop_front();
  return Lent(entry);
}

template <class Item>
void OrderedQueue<Item>::done(Lent lent) {
  bool at_front;
  {
    std::lock_guard lock(mutex_);
    lent.entry_->done = true;
    at_front = &entries_.front() == lent.entry_;
  }
  if (at_front) done_.notify_one();
}

template <class Item>
std::unique_ptr<Item> OrderedQueue<Item>::pop() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] {
    return closed_ || (!entries_.empty() && entries_.front().done) || (ended_ && entries_.empty());
  });
  if (error_) std::rethrow_exception(error_);
  if (closed_ || entries_.empty()) return nullptr;
  Entry& front = entries_.front();
  in_queue_.nbytes -= front.weight.nbytes;
  in_queue_.items -= front.weight.items;
  std::unique_ptr<Item> item = std::move(front.item);
  entries_.pop_front();
  lock.unlock();
  space_.notify_one();
  return item;
}

template <class Item>
bool OrderedQueue<Item>::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

template <class Item>
void OrderedQueue<Item>::shut(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    closed_ = true;
  }
  work_.notify_all();
  done_.notify_all();
  space_.notify_all();
}

}  // namespace tolvane
