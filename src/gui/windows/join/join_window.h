// The Join window process: the user types a network ID, Join answers it to
// the tray on standard output, every other way out answers nothing.
#pragma once

#include <string>

#include "gui/toolkit/ui.h"
#include "gui/windows/join/network_id.h"

namespace velmora {

// Runs the window until a handler ends the process; returns a failure
// status at once, writing nothing, when the toolkit cannot start.
int run_join_window();

namespace join {

// The window's controls, absent (null) until build_window sets them.
struct Controls {
  uiWindow* main_window = nullptr;
  uiEntry* network_id_input = nullptr;
  uiButton* ok_button = nullptr;
  uiLabel* hint_label = nullptr;  // under the entry: why Join is not possible yet
};
const Controls& controls();

// Builds the window with its handlers and sets the controls; does not show
// it. destroy_window undoes it (the process itself never needs to).
void build_window();
void destroy_window();

// The entry's text and the ID it normalises to; both empty without entry.
EnteredNetworkId get_network_id_entered();

void on_network_id_input_changed(uiEntry* entry, void* data);
void on_ok_button_clicked(uiButton* button, void* data);
// Return in the entry: presses Join when Join is enabled.
void on_network_id_input_activated(uiEntry* entry, void* data);
// Each of these ends the process with status 0 and writes nothing (Escape
// closes the window as the close button does).
void on_cancel_button_clicked(uiButton* button, void* data);
int on_window_close(uiWindow* window, void* data);
int on_should_quit(void* data);
int on_timer(void* data);

}  // namespace join
}  // namespace velmora
