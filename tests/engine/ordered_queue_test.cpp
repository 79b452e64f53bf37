// The pipeline's hand-over queue on its own: push order kept whatever order
// the workers finish in, the producer held at the bound, and close() and
// fail() reaching every thread that waits. Run under ThreadSanitizer too
// (label sanitize).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "job/base/ordered_queue.h"

using namespace tolvane;

namespace {

struct Item {
  int id = 0;
  bool worked = false;
};
using Queue = OrderedQueue<Item>;

std::unique_ptr<Item> item(int id) { return std::make_unique<Item>(Item{id}); }

// Waits until `ready` holds; a test that never gets there times out.
template <class F>
void wait_until(F ready) {
  while (!ready()) std::this_thread::yield();
}

TEST(OrderedQueue, ItemsLeaveInPushOrderWhateverOrderTheWorkersFinishIn) {
  constexpr int count = 2000;
  Queue queue({1 << 20, 16});  // small enough that the producer waits often
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&queue] {
      while (const auto lent = queue.take()) {
        // Uneven work, so that later items are often done first.
        if ((*lent)->id % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        (*lent)->worked = true;
        queue.done(*lent);
      }
    });
  std::thread producer([&queue] {
    // Every third item needs no work: it waits for the ones before it all
    // the same.
    for (int id = 0; id < count; ++id) EXPECT_TRUE(queue.push(item(id), {10, 1}, id % 3 != 0));
    queue.end();
  });
  int expected = 0;
  while (auto out = queue.pop()) {
    ASSERT_EQ(out->id, expected);
    EXPECT_EQ(out->worked, expected % 3 != 0) << expected;
    ++expected;
  }
  EXPECT_EQ(expected, count);
  producer.join();
  for (auto& t : workers) t.join();
}

TEST(OrderedQueue, TheProducerWaitsAtTheBoundInBytesOrItems) {
  struct Case {
    Queue::Weight bound;
    Queue::Weight each;
  };
  // Full after two items: by their bytes, or by their count.
  for (const Case c : {Case{{100, 1000}, {50, 1}}, Case{{1000, 2}, {1, 1}}}) {
    Queue queue(c.bound);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
      for (int id = 0; id < 4; ++id) {
        queue.push(item(id), c.each, false);
        ++pushed;
      }
    });
    wait_until([&] { return pushed == 2; });
    // Room for none more: the third push stays waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushed, 2);
    EXPECT_EQ(queue.pop()->id, 0);
    wait_until([&] { return pushed == 3; });
    EXPECT_EQ(queue.pop()->id, 1);
    EXPECT_EQ(queue.pop()->id, 2);
    producer.join();
    EXPECT_EQ(pushed, 4);
  }
  // An item heavier than the bound passes when the queue is empty.
  Queue queue({100, 10});
  EXPECT_TRUE(queue.push(item(0), {1000, 1}, false));
  EXPECT_EQ(queue.pop()->id, 0);
}

TEST(OrderedQueue, CloseAndFailReachEveryWaitingThread) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "fail" : "close");
    Queue queue({100, 1});
    ASSERT_TRUE(queue.push(item(0), {1, 1}, true));  // fills the queue
    const auto lent = queue.take();                  // and is never done
    ASSERT_TRUE(lent);
    std::atomic<int> returned{0};
    std::thread producer([&] {
      EXPECT_FALSE(queue.push(item(1), {1, 1}, false));
      ++returned;
    });
    std::thread worker([&] {
      EXPECT_FALSE(queue.take());  // waits for work that never comes
      ++returned;
    });
    std::thread consumer([&] {
      if (failing)
        EXPECT_THROW(queue.pop(), std::runtime_error);
      else
        EXPECT_EQ(queue.pop(), nullptr);
      ++returned;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all three waiting, or about to
    if (failing)
      queue.fail(std::make_exception_ptr(std::runtime_error("out of memory")));
    else
      queue.close();
    producer.join();
    worker.join();
    consumer.join();
    EXPECT_EQ(returned, 3);
    EXPECT_TRUE(queue.closed());
    EXPECT_FALSE(queue.push(item(2), {1, 1}, false));
  }
}

}  // namespace
