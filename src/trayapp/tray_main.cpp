/*
 * Reports on stderr that the tray is unavailable and returns 1.
 */
#include "trayapp/tray_main.h"

#include <cstdio>

namespace velmora {

int tray_main() {
  std::fprintf(stderr, "tray_main: not available yet\n");
  return 1;
}

}  // namespace velmora
