// How every window process ends: each window is a short-lived child of the
// tray, and every way out but its one answer ends it silently with status 0.
#pragma once

#include "gui/toolkit/ui.h"

namespace velmora::window {

// Flushes the standard streams and ends the process without unwinding the
// toolkit's main loop.
[[noreturn]] void end_process(int status);

// Handlers that end the process with status 0 and write nothing.
void end_on_click(uiButton* button, void* data);
int end_on_close(uiWindow* window, void* data);
int end_on_should_quit(void* data);

}  // namespace velmora::window
