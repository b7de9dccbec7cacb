// The one filter the tray puts on its bus connection. What the exported
// menu's bus side amends or answers itself (the whole-layout answer, the
// item's extra properties) is a route on it: an incoming method call goes
// to the route of its object path, an outgoing message to every route that
// asks to see them. Each route keeps owning what it amends. The filter runs
// on GDBus's thread; routes are added and removed on the main thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace velmora {

// Takes a message the filter was given (a full reference) and returns it,
// another message in its place, or null when the route answered or dropped
// it (the reference is then the route's to let go).
using BusRouteHandler = std::function<GDBusMessage*(GDBusConnection*, GDBusMessage*)>;

struct BusRoute {
  std::string path;          // incoming method calls on this object path
  BusRouteHandler incoming;  // given those calls
  BusRouteHandler outgoing;  // when set, given every outgoing message
};

// Adds `route` to the filter of `bus` (put on the connection at its first
// route, and kept as long as the connection); returns its id, never 0.
guint add_bus_route(GDBusConnection* bus, BusRoute route);
// Removes the route; the filter may still be running it once on GDBus's
// thread, so what its handlers hold must be theirs (shared, not borrowed).
void remove_bus_route(GDBusConnection* bus, guint id);

}  // namespace velmora
