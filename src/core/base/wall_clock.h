// The wall clock as the system's messages and logins count it.
#pragma once

#include <cstdint>

namespace velmora {

// Wall-clock milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t ms_since_epoch();

}  // namespace velmora
