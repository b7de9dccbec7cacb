// An unbounded first-in-first-out channel between two threads: sending
// never blocks, and a send after the other end has gone is simply dropped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

template <class T>
class ChannelQueue {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
  }
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelQueue<T>> queue) : queue_(std::move(queue)) {}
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
  explicit Receiver(std::shared_ptr<ChannelQueue<T>> queue) : queue_(std::move(queue)) {}
  // Takes the oldest item without waiting; none when the queue is empty.
  std::optional<T> try_recv() const { return queue_ ? queue_->try_pop() : std::nullopt; }

 private:
  std::shared_ptr<ChannelQueue<T>> queue_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto queue = std::make_shared<ChannelQueue<T>>();
  return {Sender<T>(queue), Receiver<T>(queue)};
}

}  // namespace velmora
