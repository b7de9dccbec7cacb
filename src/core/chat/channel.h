// A first-in-first-out channel between two threads. Unbounded, sending
// never blocks. Bounded (a number of items, and optionally of bytes as the
// channel's weigh function counts them), a send into a full channel waits
// until the receiver takes something, so a producer that outruns its
// consumer is slowed down instead of filling the heap; an empty channel
// always takes one item, however heavy. A send after every receiver has
// gone is dropped, and a waiting send then returns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

template <class T>
struct ChannelLimits {
  std::size_t items = 0;  // 0: no limit
  std::size_t bytes = 0;  // 0: no limit; counted by `weigh`
  std::function<std::size_t(const T&)> weigh;
};

template <class T>
class ChannelQueue {
 public:
  explicit ChannelQueue(ChannelLimits<T> limits) : limits_(std::move(limits)) {}

  void push(T value) {
    const std::size_t bytes = limits_.weigh ? limits_.weigh(value) : 0;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return closed_ || has_room(); });
    if (closed_) return;
    items_.emplace_back(std::move(value), bytes);
    bytes_ += bytes;
  }
  std::optional<T> try_pop() {
    std::unique_lock lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front().first);
    bytes_ -= items_.front().second;
    items_.pop_front();
    // A waiting sender is woken once the channel is half empty, not for
    // every item taken: the two threads then take turns in batches.
    const bool wake = below_half();
    lock.unlock();
    if (wake) room_.notify_one();
    return value;
  }
  // No receiver is left: drop what is queued and every later send.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      items_.clear();
      bytes_ = 0;
    }
    room_.notify_all();
  }

 private:
  bool has_room() const {
    if (items_.empty()) return true;
    return (limits_.items == 0 || items_.size() < limits_.items) &&
           (limits_.bytes == 0 || bytes_ < limits_.bytes);
  }

  bool below_half() const {
    return (limits_.items == 0 || items_.size() <= limits_.items / 2) &&
           (limits_.bytes == 0 || bytes_ <= limits_.bytes / 2);
  }

  const ChannelLimits<T> limits_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::pair<T, std::size_t>> items_;  // with their weights
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelQueue<T>> queue) : queue_(std::move(queue)) {}
  // Waits while a bounded channel is full.
  void send(T value) const {
    if (queue_) queue_->push(std::move(value));
  }

 private:
  std::shared_ptr<ChannelQueue<T>> queue_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelQueue<T>> queue)
      : queue_(queue), closer_(std::make_shared<Closer>(std::move(queue))) {}
  // Takes the oldest item without waiting; none when the queue is empty.
  std::optional<T> try_recv() const { return queue_ ? queue_->try_pop() : std::nullopt; }

 private:
  // Shared by the copies of one receiving end; the last one to go closes
  // the queue, so that a sender waiting on a full channel is let go.
  struct Closer {
    explicit Closer(std::shared_ptr<ChannelQueue<T>> q) : queue(std::move(q)) {}
    ~Closer() { queue->close(); }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    std::shared_ptr<ChannelQueue<T>> queue;
  };
  std::shared_ptr<ChannelQueue<T>> queue_;
  std::shared_ptr<Closer> closer_;
};

// Unbounded unless limits are given.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelLimits<T> limits = {}) {
  auto queue = std::make_shared<ChannelQueue<T>>(std::move(limits));
  return {Sender<T>(queue), Receiver<T>(queue)};
}

}  // namespace velmora
