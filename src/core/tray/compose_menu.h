// Composes the whole tray menu from the service client's state and the tray
// context. Pure as far as the menu goes; its side effects are forgetting
// pending join IDs the service now lists and re-arming the single-sign-on
// notice of networks seen in status "OK".
#pragma once

#include <vector>

#include "core/tray/tray_context.h"
#include "core/tray/tray_menu_item.h"

namespace velmora {

std::vector<TrayMenuItem> compose_menu(TrayContext& ctx);

}  // namespace velmora
