// One turn of the tray loop: reap finished windows, announce networks that
// need a login, refresh the menu (and the state at a glance) when the state
// changed, raise the warnings and notices due, then wait for and dispatch one
// batch of main-loop events.
#pragma once

#include <string>

#include "core/tray/tray_context.h"
#include "gui/tray/status_glance.h"
#include "gui/tray/tray.h"

namespace velmora {

// `installed_icon` is the icon path installed last; it is updated when a
// refresh installs a different one. False when the loop must end.
bool tray_loop_turn(TrayContext& ctx, Tray& tray, std::string& installed_icon,
                    StatusGlance& glance);

}  // namespace velmora
