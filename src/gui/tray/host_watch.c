// Whether anything shows the tray's icon (host_watch.h).
#include "gui/tray/host_watch.h"

#include <string.h>

#include "gui/tray/native_edge.h"

static const char* const kWatcherName = "org.kde.StatusNotifierWatcher";
static const char* const kWatcherPath = "/StatusNotifierWatcher";
static const char* const kWatcherInterface = "org.kde.StatusNotifierWatcher";
// The path the indicator exports its item at.
static const char* const kItemPath = "/org/ayatana/NotificationItem/tray_id";
static const int kCallTimeoutMs = 5000;

// Set once and kept; being non-null also marks that the watch has started.
static GDBusConnection* watch_bus = NULL;
static int watcher_hosts = 0;
static int embedded_icon = 0;
static int reported = 0;
// Answers that come back out of order: only the latest question counts.
static guint question = 0;
static TrayHostChanged host_changed = NULL;
static void* host_changed_data = NULL;

// Only a flip of the combined value reaches the listener: if the watcher drops the item while the
// icon is embedded, the result stays 1 and nothing is called. `reported` is stored before the
// call, so a listener that asks back reads the new state.
static void report(void) {
  const int hosted = watcher_hosts || embedded_icon;
  if (hosted == reported) return;
  reported = hosted;
  tray_edge_call_int("host watch", host_changed, hosted, host_changed_data);
}

static int lists_item(const char* item, const char* unique_name, const char* item_path) {
  if (strcmp(item, item_path) == 0) return 1;
  if (unique_name == NULL) return 0;
  const size_t length = strlen(unique_name);
  // The character after the name must end the entry or begin its path: for ":1.5", both ":1.5" and
  // ":1.5/item" match, but ":1.52/item" does not.
  return strncmp(item, unique_name, length) == 0 && (item[length] == '/' || item[length] == '\0');
}

int tray_watcher_hosts(GVariant* properties, const char* unique_name, const char* item_path) {
  // A failed call (null) or an answer of another shape counts as no host.
  if (properties == NULL || !g_variant_is_of_type(properties, G_VARIANT_TYPE("(a{sv})"))) return 0;
  GVariant* all = g_variant_get_child_value(properties, 0);
  gboolean host = FALSE;
  int listed = 0;
  if (g_variant_lookup(all, "IsStatusNotifierHostRegistered", "b", &host) && host) {
    GVariantIter* items = NULL;
    if (g_variant_lookup(all, "RegisteredStatusNotifierItems", "as", &items)) {
      const gchar* item = NULL;
      // "&s" borrows each string from the array, so stopping at the first match leaves nothing to
      // free but the iterator.
      while (!listed && g_variant_iter_next(items, "&s", &item)) {
        listed = lists_item(item, unique_name, item_path);
      }
      g_variant_iter_free(items);
    }
  }
  g_variant_unref(all);
  return host && listed;
}

// Each call is finished, even a stale one, so that its reply is released. With questions 4 and 5
// sent, a late answer to 4 is dropped, since it may describe an older list. An error leaves the
// reply null, which reads as not hosted.
static void answered(GObject* source, GAsyncResult* result, gpointer asked) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, NULL);
  if (GPOINTER_TO_UINT(asked) == question) {
    watcher_hosts =
        tray_watcher_hosts(reply, g_dbus_connection_get_unique_name(watch_bus), kItemPath);
    report();
  }
  if (reply != NULL) g_variant_unref(reply);
}

static void ask_watcher(void) {
  ++question;
  // Without auto-start, asking never launches a watcher. The question's number travels as the user
  // data, to be compared when the answer comes.
  g_dbus_connection_call(watch_bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                         "GetAll", g_variant_new("(s)", kWatcherInterface),
                         G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                         NULL, answered, GUINT_TO_POINTER(question));
}

// The signal's content is not read: whatever changed, the full state is asked for again, so no
// list of items has to be kept in step here.
static void watcher_signalled(GDBusConnection* bus, const gchar* sender, const gchar* path,
                              const gchar* interface, const gchar* signal, GVariant* parameters,
                              gpointer unused) {
  (void)bus;
  (void)sender;
  (void)path;
  (void)interface;
  (void)signal;
  (void)parameters;
  (void)unused;
  ask_watcher();
}

static void watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner,
                             gpointer unused) {
  (void)bus;
  (void)name;
  (void)owner;
  (void)unused;
  ask_watcher();
}

static void watcher_vanished(GDBusConnection* bus, const gchar* name, gpointer unused) {
  (void)bus;
  (void)name;
  (void)unused;
  ++question;  // an answer still on its way is stale
  watcher_hosts = 0;
  report();
}

void tray_host_watch_start(GDBusConnection* bus) {
  if (bus == NULL || watch_bus != NULL) return;
  watch_bus = g_object_ref(bus);
  // Any sender: the watcher is known by its well-known name, the signals
  // come from its unique one.
  g_dbus_connection_signal_subscribe(bus, NULL, kWatcherInterface, NULL, kWatcherPath, NULL,
                                     G_DBUS_SIGNAL_FLAGS_NONE, watcher_signalled, NULL, NULL);
  // GLib also calls one of the two handlers for the name's state at the start, so a watcher
  // already running gets its first question from here.
  g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                 watcher_vanished, NULL, NULL);
}

void tray_host_watch_embedded(int embedded) {
  embedded_icon = embedded != 0;
  report();
}

// The value last reported, so it agrees with what a listener was last told.
int tray_host_watch_hosted(void) {
  return reported;
}

// Does not call the new listener with the present state; a caller that needs it reads
// tray_host_watch_hosted() itself. `data` must stay valid until the listener is replaced or
// removed.
void tray_on_host_changed(TrayHostChanged listener, void* data) {
  host_changed = listener;
  host_changed_data = data;
}
