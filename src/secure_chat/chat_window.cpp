/*
 * Reports on stderr that the chat window is unavailable and returns 1.
 */
#include "secure_chat/chat_window.h"

#include <cstdio>

namespace velmora {

int run_chat_window() {
  std::fprintf(stderr, "run_chat_window: not available yet\n");
  return 1;
}

}  // namespace velmora
