// Work the main thread hands off so that it never waits on a program or a
// disk: one thread of the queue's own (started with the first job, living as
// long as the process) runs the jobs one at a time, in the order given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace velmora {

class BackgroundQueue {
 public:
  struct Job {
    std::function<void()> run;
    // Runs instead of `run` when the job is dropped (a full queue, no thread).
    std::function<void()> dropped;
    // A waiting job with the same non-empty key is replaced (a newer state
    // of the same file, say), keeping its place.
    std::string key;
  };

  // At most `capacity` jobs wait; a full queue drops its oldest waiting job.
  // `thread_name` is at most 15 bytes.
  BackgroundQueue(std::size_t capacity, std::string thread_name);
  // Never destroyed while its thread runs: make it with `new`, for good.
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  void queue(Job job);
  // Waits until every job queued before the call has run or was dropped
  // (tests; the tray never waits).
  void wait_idle();

 private:
  void run();

  const std::size_t capacity_;
  const std::string thread_name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::uint64_t queued_ = 0;
  std::uint64_t done_ = 0;
  bool started_ = false;
};

}  // namespace velmora
