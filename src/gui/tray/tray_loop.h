// One turn of the tray loop: reap finished windows; when the worker
// published a new snapshot, read it into the state at a glance (and the
// announcer), compose and install the menu from it and let it go; raise the
// notices due; then wait for and dispatch one batch of main-loop events.
#pragma once

#include <string>
#include <vector>

#include "core/service/service_snapshot.h"
#include "core/tray/tray_context.h"
#include "gui/tray/status_glance.h"
#include "gui/tray/tray.h"

namespace velmora {

// The composed menu in the shape the panel that shows it can draw: where it
// draws only two levels, the third is flattened into the second.
std::vector<TrayMenuItem> compose_shown_menu(const ServiceSnapshot& snapshot);

// Reads `snapshot` into the glance and installs its menu (and icon, when it
// differs from `installed_icon`, which is updated).
void refresh_menu(const ServiceSnapshot& snapshot, Tray& tray, std::string& installed_icon,
                  StatusGlance& glance);

// `latest` is where the worker publishes. False when the loop must end.
bool tray_loop_turn(TrayContext& ctx, LatestSnapshot& latest, Tray& tray,
                    std::string& installed_icon, StatusGlance& glance);

}  // namespace velmora
