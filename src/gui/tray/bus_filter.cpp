#include "gui/tray/bus_filter.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/c_edge.h"

namespace velmora {
namespace {

constexpr const char* kFilterKey = "velmora-bus-filter";

using RouteList = std::vector<std::pair<guint, std::shared_ptr<const BusRoute>>>;

// Shared by the connection (which keeps it) and the filter function, which
// GDBus may call once more after the connection let go of it.
struct Filter {
  std::mutex lock;
  // Replaced whole at every change, so that a message takes the list as it
  // is without holding the lock while a route runs.
  std::shared_ptr<const RouteList> routes = std::make_shared<const RouteList>();  // guarded
  guint last_id = 0;                                                              // main thread
  guint filter_id = 0;

  std::shared_ptr<const RouteList> current() {
    std::lock_guard hold(lock);
    return routes;
  }
};

GDBusMessage* dispatch(GDBusConnection* bus, GDBusMessage* message, bool incoming,
                       const RouteList& routes) {
  if (incoming) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    const char* path = g_dbus_message_get_path(message);
    if (path == nullptr) return message;
    for (const auto& [id, route] : routes) {
      if (route->incoming && route->path == path) return route->incoming(bus, message);
    }
    return message;
  }
  for (const auto& [id, route] : routes) {
    if (!route->outgoing) continue;
    message = route->outgoing(bus, message);
    if (message == nullptr) return nullptr;
  }
  return message;
}

GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                     gpointer data) {
  Filter& shared = **static_cast<std::shared_ptr<Filter>*>(data);
  // A route that failed leaves the message as it came.
  return at_c_edge("bus filter", message, [&] {
    const std::shared_ptr<const RouteList> routes = shared.current();
    return dispatch(bus, message, incoming != FALSE, *routes);
  });
}

void delete_shared(gpointer data) {
  delete static_cast<std::shared_ptr<Filter>*>(data);
}

Filter* filter_of(GDBusConnection* bus) {
  auto* kept = static_cast<std::shared_ptr<Filter>*>(g_object_get_data(G_OBJECT(bus), kFilterKey));
  return kept != nullptr ? kept->get() : nullptr;
}

}  // namespace

guint add_bus_route(GDBusConnection* bus, BusRoute route) {
  Filter* shared = filter_of(bus);
  if (shared == nullptr) {
    auto made = std::make_shared<Filter>();
    shared = made.get();
    made->filter_id =
        g_dbus_connection_add_filter(bus, filter, new std::shared_ptr<Filter>(made), delete_shared);
    g_object_set_data_full(G_OBJECT(bus), kFilterKey, new std::shared_ptr<Filter>(made),
                           delete_shared);
  }
  const guint id = ++shared->last_id;
  auto routes = std::make_shared<RouteList>(*shared->current());
  routes->emplace_back(id, std::make_shared<const BusRoute>(std::move(route)));
  std::lock_guard hold(shared->lock);
  shared->routes = std::move(routes);
  return id;
}

void remove_bus_route(GDBusConnection* bus, guint id) {
  Filter* shared = filter_of(bus);
  if (shared == nullptr) return;
  auto routes = std::make_shared<RouteList>(*shared->current());
  std::erase_if(*routes, [id](const auto& entry) { return entry.first == id; });
  std::shared_ptr<const RouteList> old;
  {
    std::lock_guard hold(shared->lock);
    old = std::exchange(shared->routes, std::move(routes));
  }
  // `old` (and a route only it held) goes outside the lock.
}

}  // namespace velmora
