// Clipboard copies through a copy program, the text on its standard input:
// /usr/bin/xclip, or wl-copy on a Wayland session where xclip has no display.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace velmora {

// The copy programs, used as they are (no PATH search).
inline constexpr const char* kCopyProgram = "/usr/bin/xclip";
inline constexpr const char* kWaylandCopyProgram = "/usr/bin/wl-copy";

// A copy program and its arguments for the two selections.
struct CopyProgram {
  std::string path;
  std::vector<std::string> clipboard_args;
  std::vector<std::string> primary_args;
};

// wl-copy when the session is Wayland (`wayland_display` set and not empty)
// and wl-copy is installed; xclip otherwise.
CopyProgram choose_copy_program(const char* wayland_display, bool wayland_copy_installed);

// True when the text reached the CLIPBOARD selection, the one Ctrl+V pastes
// (the program started, took the whole text, exited with status 0). The
// PRIMARY selection (middle click) is filled as well where the session has
// one; a failure there alone is no failed copy, and once it failed at
// kPrimaryAttempts copies in a row it is not tried again in this process (a
// fresh Plasma Wayland session has none).
bool copy_to_clipboard(const std::string& text);

// Consecutive failed PRIMARY copies after which it is no longer tried.
inline constexpr int kPrimaryAttempts = 2;

// The same with another copy program (xclip's arguments unless given); lets
// tests exercise the failure paths without a display. `primary_failures`
// counts the PRIMARY copies that failed in a row after the CLIPBOARD copy
// succeeded.
bool copy_to_clipboard_with(const std::string& program, const std::string& text);
bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text);
bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::atomic<int>& primary_failures);

}  // namespace velmora
