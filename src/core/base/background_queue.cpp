/*
 * Passes jobs through a bounded deque to one detached worker; a single mutex guards the deque and
 * two counters, each accepted job adding one to queued_ and, once run, replaced or evicted, one to
 * done_.
 */
#include "core/base/background_queue.h"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

// Zero becomes one, as queue() would otherwise call front() on an empty deque.
BackgroundQueue::BackgroundQueue(std::size_t capacity, std::string thread_name)
    : capacity_(capacity == 0 ? 1 : capacity), thread_name_(std::move(thread_name)) {}

void BackgroundQueue::queue(Job job) {
  Job dropped;
  {
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        // If this throws, started_ stays false, so the next call tries again.
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        dropped = std::move(job);
      }
    }
    if (started_) {
      ++queued_;
      bool replaced = false;
      if (!job.key.empty()) {
        for (Job& waiting : waiting_) {
          if (waiting.key != job.key) continue;
          // The replaced job's dropped callback does not run.
          waiting = std::move(job);
          replaced = true;
          ++done_;  // the replaced one counts as done
          break;
        }
      }
      if (!replaced) {
        if (waiting_.size() >= capacity_) {
          dropped = std::move(waiting_.front());
          waiting_.pop_front();
          ++done_;
        }
        waiting_.push_back(std::move(job));
      }
      // The worker and wait_idle() share wake_, so notify_one could wake the wrong one.
      wake_.notify_all();
    }
  }
  // Outside the lock: it may queue again.
  if (dropped.dropped) dropped.dropped();
}

void BackgroundQueue::wait_idle() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  wake_.wait(lock, [&] { return done_ >= target; });
}

void BackgroundQueue::run() {
  ::pthread_setname_np(::pthread_self(), thread_name_.c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return !waiting_.empty(); });
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    // Unlocked so that the job may itself call queue(); having left waiting_, it can no longer be
    // replaced by key.
    lock.unlock();
    if (job.run) job.run();
    job = Job{};  // what it held goes before the next job is awaited
    lock.lock();
    ++done_;
    wake_.notify_all();
  }
}

}  // namespace velmora
