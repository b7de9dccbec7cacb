// Child window processes: the About and chat slots, the Join window with its
// runner thread and one-line answer, reaping and killing.
#pragma once

#include <optional>
#include <string>

#include "app/tray_context.h"

namespace velmora {

void start_about_window(TrayContext& ctx, const std::string& version);
void start_chat_window(TrayContext& ctx);
// Does nothing while a Join window is open; else starts one and its runner.
void request_join_window(TrayContext& ctx);

// The network ID in a Join window's output: the 16 bytes after the first
// "!!!JOIN" (decoded as UTF-8 with repairs), when they end on a character
// boundary.
std::optional<std::string> parse_join_answer(const std::string& output);

// Empties the slots whose child has exited.
void reap_children(TrayContext& ctx);
// Takes each child out of its slot and kills it (SIGKILL, not waited for).
void kill_children(TrayContext& ctx);

}  // namespace velmora
