// The Secure Chat window process: the user picks a joined network and a
// contact on it and exchanges messages through the hub worker. Every
// handler runs on the toolkit's main thread and works on CTX.
#pragma once

#include <memory>
#include <string>

#include "core/chat/chat_context.h"
#include "gui/toolkit/ui.h"

namespace velmora {

// Starts the chat process: refuses with status 1 when the service is not
// reachable, otherwise runs the window until a handler ends the process.
int run_chat_window();

namespace chat {

inline constexpr char kServiceNotReachable[] =
    "Velmora service is not reachable. Start velmora and try again.\n";
inline constexpr int kTimerMilliseconds = 250;

// The chat process's state, set once at start-up (tests set their own).
extern std::unique_ptr<ChatContext> CTX;

// The window's controls, absent (null) until build_window sets them.
struct Controls {
  uiWindow* main_window = nullptr;
  uiCombobox* network_combo = nullptr;
  uiLabel* core_status_label = nullptr;
  uiLabel* network_banner_label = nullptr;
  uiEntry* search_entry = nullptr;
  uiCombobox* peer_combo = nullptr;
  uiLabel* selected_label = nullptr;
  uiLabel* thread_header_label = nullptr;
  uiMultilineEntry* thread_view = nullptr;
  uiMultilineEntry* compose_entry = nullptr;
  uiButton* send_button = nullptr;
};
const Controls& controls();

// The chat state while the window shows it: null before build_window and
// after destroy_window, and without a context (tests may have either
// alone). Every update and handler that draws works through it and does
// nothing without it.
ChatContext* shown_context();

// Builds the window with its handlers, Send and the compose box disabled,
// and sets the controls; does not show it. destroy_window undoes it (the
// process itself never needs to).
void build_window();
void destroy_window();

// Puts the service's networks into the network combo and selects the first
// (start-up only).
void fill_network_combo();

// Contact list: a directory refresh with the combo rebuilt, and the combo
// rebuilt from the search alone.
void refill_peer_combo();
void refill_peer_combo_filtered();

// Update functions, run after the state they show may have changed.
// render_thread brings the conversation view in step with the selected
// contact's conversation, appending new messages and removing the lines of
// dropped ones where it can.
void render_thread();
void update_thread_header();
void update_selected_label();
void update_send_enabled();
void set_label(uiLabel* label, const std::string& text);

// Handlers. The two ways out tell the hub worker to shut down and end the
// process with status 0.
int on_should_quit(void* data);
int on_window_close(uiWindow* window, void* data);
void on_network_changed(uiCombobox* combo, void* data);
void on_search_changed(uiEntry* entry, void* data);
void on_peer_changed(uiCombobox* combo, void* data);
void on_send_clicked(uiButton* button, void* data);
// Ctrl+Enter in the compose box: sends as Send does, when Send is enabled.
void on_compose_submitted(uiMultilineEntry* entry, void* data);
// Drains a slice of the hub's events (see drain_hub_events); when events
// are left it queues another slice at idle priority, and when it took any
// it looks again 10 ms later.
int on_timer(void* data);

}  // namespace chat
}  // namespace velmora
