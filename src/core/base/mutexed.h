// A value behind its own mutex: the only way to reach the value is through a
// guard that holds the lock for as long as it lives.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace velmora {

template <class T>
class Mutexed {
 public:
  template <class... Args>
  explicit Mutexed(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Guard {
   public:
    explicit Guard(Mutexed& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

template <class T>
using Shared = std::shared_ptr<Mutexed<T>>;

template <class T, class... Args>
Shared<T> make_shared_mutexed(Args&&... args) {
  return std::make_shared<Mutexed<T>>(std::forward<Args>(args)...);
}

}  // namespace velmora
