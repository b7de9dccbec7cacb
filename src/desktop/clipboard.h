// Clipboard copies through /usr/bin/xclip, the text on its standard input.
#pragma once

#include <string>

namespace velmora {

// True only when the text reached both the CLIPBOARD and the PRIMARY
// selection (xclip started, took the whole text, exited with status 0).
bool copy_to_clipboard(const std::string& text);

}  // namespace velmora
