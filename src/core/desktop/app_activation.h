// Activating the running tray from a second start: the standard
// org.freedesktop.Application interface, exported by the tray on the
// connection that owns the application's well-known name.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace velmora {

// The object path of `app_id` by the desktop's convention
// ("io.velmora.VelmoraUI" → "/io/velmora/VelmoraUI").
std::string application_object_path(const std::string& app_id);

// Exports Activate on `bus`: `on_activate` runs in the caller's
// thread-default main context with the startup id or activation token
// the caller sent (empty when none). False when it cannot be exported.
bool export_activation(GDBusConnection* bus, const std::string& app_id,
                       std::function<void(const std::string& startup_id)> on_activate);

// Asks the owner of `app_id` on `bus` to activate, waiting for its answer
// (a few seconds at most); the startup id or activation token of this start
// (from DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN) goes with it. True when
// the owner answered.
bool activate_running(GDBusConnection* bus, const std::string& app_id);

}  // namespace velmora
