/*
 * Works out where the session bus listens from two environment variables, and opens a private
 * connection to a given address. The functions share no state; the string the first returns is in
 * the form the second takes.
 */
#include "core/desktop/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace velmora {

std::optional<std::string> session_bus_address() {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env != nullptr && *env != '\0') return std::string(env);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::string socket_path = std::string(runtime) + "/bus";
  struct stat st {};
  // A stale path or an ordinary file there counts as no bus.
  if (::stat(socket_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Commas and semicolons separate parts of a D-Bus address, so a path holding one must be
  // escaped.
  GCharPtr escaped(g_dbus_address_escape_value(socket_path.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address, GCancellable* cancellable) {
  return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, nullptr));
}

}  // namespace velmora
