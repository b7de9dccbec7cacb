// One turn of the tray loop: reap finished windows, announce networks that
// need a login, refresh the menu (and the state at a glance) when the state
// changed, raise the warnings and notices due, then wait for and dispatch one
// batch of main-loop events.
#pragma once

#include <string>
#include <vector>

#include "core/tray/tray_context.h"
#include "gui/tray/status_glance.h"
#include "gui/tray/tray.h"

namespace velmora {

// The composed menu in the shape the panel that shows it can draw: where it
// draws only two levels, the third is flattened into the second.
std::vector<TrayMenuItem> compose_shown_menu(TrayContext& ctx);

// `installed_icon` is the icon path installed last; it is updated when a
// refresh installs a different one. False when the loop must end.
bool tray_loop_turn(TrayContext& ctx, Tray& tray, std::string& installed_icon,
                    StatusGlance& glance);

}  // namespace velmora
