// The fatal convention: an unexpected failure that makes going on impossible.
#pragma once

#include <string>

namespace velmora {

// The message on standard error, exit status 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace velmora
