#include "gui/windows/chat/chat_window.h"

#include <cstdio>

namespace velmora {

int run_chat_window() {
  // The chat window comes with its hub connection; until then the mode says
  // so instead of pretending to have run.
  std::fprintf(stderr, "Secure Chat is not available in this version yet.\n");
  return 1;
}

}  // namespace velmora
