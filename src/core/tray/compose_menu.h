// Composes the whole tray menu from one snapshot of the service's state.
// Pure: it reads nothing else and changes nothing; each row's action is a
// command value (menu_command.h) that the dispatcher carries out when the
// row is clicked.
#pragma once

#include <vector>

#include "core/service/service_snapshot.h"
#include "core/tray/tray_menu_item.h"

namespace velmora {

std::vector<TrayMenuItem> compose_menu(const ServiceSnapshot& snapshot);

}  // namespace velmora
