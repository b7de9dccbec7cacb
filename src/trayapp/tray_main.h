#pragma once

#include <string>

namespace velmora {

// Runs the window until it ends; returns the exit status.
int tray_main();

}  // namespace velmora
