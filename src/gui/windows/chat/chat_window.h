#pragma once

#include <string>

namespace velmora {

// Runs the window until it ends; returns the exit status.
int run_chat_window();

}  // namespace velmora
