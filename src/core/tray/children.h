// Child window processes: the About and chat slots, the Join window with its
// runner thread and one-line answer, reaping and killing.
#pragma once

#include <optional>
#include <string>

#include "core/tray/tray_context.h"

namespace velmora {

// The windows are started from APPLICATION_PATH; the overloads taking
// `executable` start another program with the same arguments (tests).
void start_about_window(TrayContext& ctx, const std::string& version);
void start_about_window(TrayContext& ctx, const std::string& version,
                        const std::string& executable);
void start_chat_window(TrayContext& ctx);
void start_chat_window(TrayContext& ctx, const std::string& executable);
// Does nothing while a Join window is open; else starts one and its runner.
void request_join_window(TrayContext& ctx);
void request_join_window(TrayContext& ctx, const std::string& executable);

// The runner's body, on the calling thread: runs `executable join_prompt` to
// its end (in `join_child` while it runs, when given), clears
// `join_prompt_open` whatever happened, and sends the worker the join of the
// network ID it answered (a POST, and a pending row until it is listed).
void run_join_prompt(const std::string& executable, const AtomicFlag& join_prompt_open,
                     CommandChannel& commands, const Shared<ChildSlot>& join_child = nullptr);

// The network ID in a Join window's output: the 16 bytes after the first
// "!!!JOIN" (decoded as UTF-8 with repairs), when they end on a character
// boundary and hold no line end.
std::optional<std::string> parse_join_answer(const std::string& output);

// Empties the slots whose child has exited (without a child watch).
void reap_children(TrayContext& ctx);
// Takes each child out of its slot, the Join window's too, and kills it
// (SIGKILL, not waited for).
void kill_children(TrayContext& ctx);

}  // namespace velmora
