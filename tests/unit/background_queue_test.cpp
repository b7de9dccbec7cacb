// The queue that takes work off the main thread: order, replacement of a
// waiting job with the same key, and the bound.
#include "core/base/background_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Holds the queue's thread in its first job until released.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    wake_.notify_all();
    wake_.wait(lock, [&] { return open_; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(BackgroundQueue, RunsInOrderReplacesByKeyAndDropsTheOldestWhenFull) {
  auto* queue = new BackgroundQueue(3, "velmora-test");  // lives for good, as the tray's do
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> ran;
  auto job = [&](std::string name, std::string key = "") {
    return BackgroundQueue::Job{[&, name] {
                                  std::lock_guard lock(mutex);
                                  ran.push_back(name);
                                },
                                [&, name] {
                                  std::lock_guard lock(mutex);
                                  ran.push_back("dropped " + name);
                                },
                                key};
  };
  queue->queue({[&] { gate.wait(); }, nullptr, ""});
  gate.wait_entered();
  queue->queue(job("file v1", "file"));
  queue->queue(job("a"));
  queue->queue(job("file v2", "file"));  // takes v1's place
  queue->queue(job("b"));
  queue->queue(job("c"));  // full: the oldest waiting goes
  gate.open();
  queue->wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"dropped file v2", "a", "b", "c"}));
}

}  // namespace
}  // namespace velmora
