/*
 * Reads the system clock, clamping negative times to 0 because the unsigned cast would make them
 * huge.
 */
#include "core/base/wall_clock.h"

#include <chrono>

namespace velmora {

std::uint64_t ms_since_epoch() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

}  // namespace velmora
