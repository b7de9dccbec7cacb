// The user's session bus, located as D-Bus itself locates it.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "core/base/glib_ptr.h"

namespace velmora {

// The address in DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in
// XDG_RUNTIME_DIR; absent when there is neither. Never GLib's own fallback,
// which would autolaunch a stray bus on an X display.
std::optional<std::string> session_bus_address();

// A new, private connection to the bus at `address` (registered with the
// bus), or null when it cannot be made.
GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address,
                                           GCancellable* cancellable = nullptr);

}  // namespace velmora
