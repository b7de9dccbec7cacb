/*
 * Reports on stderr that the join window is unavailable and returns 1.
 */
#include "join/join_window.h"

#include <cstdio>

namespace velmora {

int run_join_window() {
  std::fprintf(stderr, "run_join_window: not available yet\n");
  return 1;
}

}  // namespace velmora
