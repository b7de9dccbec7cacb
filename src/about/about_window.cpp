/*
 * Prints a notice to standard error and returns 1 without opening a window.
 */
#include "about/about_window.h"

#include <cstdio>

namespace velmora {

int run_about_window(const std::string& /*version*/) {
  std::fprintf(stderr, "run_about_window: not available yet\n");
  return 1;
}

}  // namespace velmora
