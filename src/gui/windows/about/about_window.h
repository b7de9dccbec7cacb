// The About window process: the application's version, maker and credits in
// a read-only text, and an Ok button that ends the process.
#pragma once

#include <string>

#include "gui/toolkit/ui.h"

namespace velmora {

// Runs the window until a handler ends the process. When the toolkit cannot
// start, writes "libui init error: …" on standard output and returns 1.
int run_about_window(const std::string& version);

namespace about {

struct Controls {
  uiWindow* window = nullptr;
  uiMultilineEntry* text = nullptr;
  uiButton* ok_button = nullptr;
};

// Builds the window for `version` with its handlers; does not show it. The
// caller owns the window (uiControlDestroy).
Controls build_window(const std::string& version);

}  // namespace about
}  // namespace velmora
