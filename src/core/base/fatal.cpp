/*
 * Prints the message and ends the process at once, without destructors or atexit handlers.
 */
#include "core/base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // A null argument flushes all output streams, which _Exit may not do.
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace velmora
