#include "gui/tray/heap_trim.h"

#include <malloc.h>

#include <cstddef>

namespace velmora {
namespace {

constexpr guint kTrimDelaySeconds = 2;
// Free memory the allocator may keep for the next large answer or update:
// trimming below it only makes the next one fault its pages back in.
constexpr std::size_t kKeptFreeBytes = 64u << 20;

using Pending = std::shared_ptr<std::atomic<bool>>;

void delete_pending(gpointer data) {
  delete static_cast<Pending*>(data);
}

gboolean trim(gpointer data) {
  static_cast<Pending*>(data)->get()->store(false);
  if (::mallinfo2().fordblks > kKeptFreeBytes) ::malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void HeapTrimmer::schedule(const Pending& pending) {
  if (pending->exchange(true)) return;
  // Attached to the main context from whichever thread asks.
  GSource* source = g_timeout_source_new_seconds(kTrimDelaySeconds);
  g_source_set_priority(source, G_PRIORITY_LOW);
  g_source_set_callback(source, trim, new Pending(pending), delete_pending);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

HeapTrimmer::HeapTrimmer() {
  // The shared connection: the one the indicator's menu is exported on.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  filter_ = g_dbus_connection_add_filter(
      bus_,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        // Runs on GDBus's thread for every message: only looks.
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            g_strcmp0(g_dbus_message_get_member(message), "GetLayout") == 0) {
          schedule(*static_cast<Pending*>(data));
        }
        return message;
      },
      new Pending(pending_), delete_pending);
}

HeapTrimmer::~HeapTrimmer() {
  if (bus_ == nullptr) return;
  g_dbus_connection_remove_filter(bus_, filter_);
  g_object_unref(bus_);
}

}  // namespace velmora
