// Clipboard copies through /usr/bin/xclip, the text on its standard input.
#pragma once

#include <string>

namespace velmora {

// The copy program, used as is (no PATH search).
inline constexpr const char* kCopyProgram = "/usr/bin/xclip";

// True only when the text reached both the CLIPBOARD and the PRIMARY
// selection (xclip started, took the whole text, exited with status 0).
bool copy_to_clipboard(const std::string& text);

// The same with another copy program taking xclip's arguments; lets tests
// exercise the failure paths without a display.
bool copy_to_clipboard_with(const std::string& program, const std::string& text);

}  // namespace velmora
