/*
 * Gives window handlers one shared exit, end_process.
 */
#include "gui/windows/window_process.h"

#include <unistd.h>

#include <cstdio>

namespace velmora::window {

void end_process(int status) {
  // _exit skips stdio's own flushing, so buffered output would be lost without these calls.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void end_on_click(uiButton* /*button*/, void* /*data*/) {
  end_process(0);
}

int end_on_close(uiWindow* /*window*/, void* /*data*/) {
  end_process(0);
}

int end_on_should_quit(void* /*data*/) {
  end_process(0);
}

}  // namespace velmora::window
