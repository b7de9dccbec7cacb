// Which program shows the tray's menu: the owner of the StatusNotifierWatcher
// on the session bus (the panel side of the tray protocol). Followed on the
// main context, since a panel may start, stop or be replaced at any time.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace velmora {

// From now on follows the watcher's owner over `bus` (kept referenced for
// the process's life), in the thread-default main context of the caller;
// `on_change` runs there each time the owner's program is known anew or the
// watcher goes away. Call once, on the thread that runs that context.
void follow_menu_host(GDBusConnection* bus, std::function<void()> on_change);

// The process name of the watcher's owner ("gnome-shell", "kded5", ...);
// empty while there is no watcher or its program cannot be told. Read on
// the same thread.
const std::string& menu_host_program();

}  // namespace velmora
