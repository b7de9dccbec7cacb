// The chat window's controls as its own modules change them.
#pragma once

#include "gui/windows/chat/chat_window.h"

namespace velmora::chat {

Controls& window_controls();

}  // namespace velmora::chat
