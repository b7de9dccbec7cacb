/*
 * Watches a bus name and keeps the process name of its owner. An appearing owner starts a pid
 * query to the bus daemon, whose answer is turned into a name through /proc; a vanishing one
 * clears the name. Both paths end in set_program, which reports real changes only.
 */
#include "core/desktop/menu_host.h"

#include <fstream>
#include <memory>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

struct MenuHost {
  GDBusConnection* bus = nullptr;
  std::function<void()> on_change;
  std::string program;
  // Which owner an answer is for: a late answer about an owner that has
  // since gone is dropped.
  std::string owner;
};

// Process-wide, like the session it follows; touched on the main context only.
MenuHost& host() {
  static MenuHost value;
  return value;
}

std::string process_name(guint32 pid) {
  // The kernel cuts comm to 15 characters, so longer names come back shortened. If the process has
  // already exited, the open fails and the name stays empty.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void set_program(std::string program) {
  if (program == host().program) return;
  // Stored before the callback runs, so that on_change already reads the new name from
  // menu_host_program.
  host().program = std::move(program);
  if (host().on_change) host().on_change();
}

void pid_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> owner(static_cast<std::string*>(data));
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  at_c_edge("menu host", [&] {
    if (*owner != host().owner) return;
    guint32 pid = 0;
    // After a failed call pid stays 0, which sets an empty program.
    if (reply) g_variant_get(reply.get(), "(u)", &pid);
    set_program(pid != 0 ? process_name(pid) : std::string());
  });
}

void watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer) {
  at_c_edge("menu host", [&] {
    host().owner = owner;
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, pid_answered, new std::string(owner));
  });
}

void watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
  at_c_edge("menu host", [] {
    // Cleared first, so a pid answer still under way no longer matches and cannot bring the old
    // name back.
    host().owner.clear();
    set_program(std::string());
  });
}

}  // namespace

void follow_menu_host(GDBusConnection* bus, std::function<void()> on_change) {
  // A second call changes nothing: the first bus and on_change stay.
  if (bus == nullptr || host().bus != nullptr) return;
  host().bus = G_DBUS_CONNECTION(g_object_ref(bus));
  host().on_change = std::move(on_change);
  g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                 watcher_vanished, nullptr, nullptr);
}

// The reference is to the live string, which changes with the owner; copy it to keep a value.
const std::string& menu_host_program() {
  return host().program;
}

}  // namespace velmora
