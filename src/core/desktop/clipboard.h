// Clipboard copies through a copy program, the text on its standard input:
// /usr/bin/xclip, or wl-copy on a Wayland session where xclip has no display.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// The copy programs, used as they are (no PATH search).
inline constexpr const char* kCopyProgram = "/usr/bin/xclip";
inline constexpr const char* kWaylandCopyProgram = "/usr/bin/wl-copy";
inline constexpr const char* kWaylandPasteProgram = "/usr/bin/wl-paste";

// A copy program and its arguments for the two selections.
struct CopyProgram {
  std::string path;
  std::vector<std::string> clipboard_args;
  std::vector<std::string> primary_args;
  // Where a session may drop a PRIMARY copy without a word (GNOME on
  // Wayland now and then does, though wl-copy reported it made): the program
  // that reads PRIMARY back, with its arguments; empty: not read back.
  std::string primary_reader = {};
  std::vector<std::string> primary_reader_args = {};
};

// wl-copy when the session is Wayland (`wayland_display` set and not empty)
// and wl-copy is installed; xclip otherwise.
CopyProgram choose_copy_program(const char* wayland_display, bool wayland_copy_installed);

// How long one run of a copy program may take: one still running then is
// ended and counts as failed.
inline constexpr std::chrono::milliseconds kCopyTimeLimit{5000};

// True when the text reached the CLIPBOARD selection, the one Ctrl+V pastes
// (the program started, took the whole text, exited with status 0 within
// kCopyTimeLimit). The PRIMARY selection (middle click) is filled as well
// where the session has one; a failure there alone is no failed copy: it
// is tried again at once, and once it failed kPrimaryAttempts times in a
// row it is not tried again in this process (a fresh Plasma Wayland
// session has none). A copy the session dropped (read back, where that can
// happen) is made once more, and does not count as the session having none.
bool copy_to_clipboard(const std::string& text);

// Failed PRIMARY copies in a row after which it is no longer tried.
inline constexpr int kPrimaryAttempts = 2;
// How long reading a PRIMARY copy back may take (a reader still running
// then is ended, and the copy made once more).
inline constexpr std::chrono::milliseconds kPrimaryReadLimit{1000};
// How long the second try of a refused PRIMARY copy waits.
inline constexpr std::chrono::milliseconds kPrimaryRetryPause{200};

// The same with another copy program (xclip's arguments unless given); lets
// tests exercise the failure paths without a display. `primary_failures`
// counts the PRIMARY copies that failed in a row after the CLIPBOARD copy
// succeeded.
bool copy_to_clipboard_with(const std::string& program, const std::string& text);
bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::chrono::milliseconds limit = kCopyTimeLimit);
bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::atomic<int>& primary_failures,
                            std::chrono::milliseconds limit = kCopyTimeLimit);

// The copy, made on the copy thread (started with the first one): the caller
// never waits for a copy program. Copies run one at a time, in the order
// given; `done` runs on that thread with the outcome. `copy` is the copy
// itself (copy_to_clipboard unless given, for tests).
using CopyDone = std::function<void(bool copied)>;
void copy_to_clipboard_in_background(std::string text, CopyDone done);
void copy_in_background(std::function<bool()> copy, CopyDone done);
// Waits until every copy queued before the call has ended (tests).
void wait_for_copies();

}  // namespace velmora
