// One deadline for a whole exchange over a socket, and waiting on a socket
// against it.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace velmora {

// The one deadline of an exchange: connecting, writing and reading all count
// against it.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds span) : end_(Clock::now() + span) {}
  // Milliseconds left, rounded up; 0 once passed.
  int remaining_ms() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  Clock::time_point end_;
};

// Waits until `fd` is ready for `events`; false on time-out or error.
inline bool wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const int left = deadline.remaining_ms();
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left);
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace velmora
