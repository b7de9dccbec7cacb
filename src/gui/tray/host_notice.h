// The one notice that nothing on this desktop shows the tray's icon, raised
// when the host watch (host_watch.h) has seen no host for the grace time
// (HostPresence), with what to do about it: turn GNOME Shell's AppIndicator
// extension on, install it, or get a tray; and always the menu window.
#pragma once

#include <gio/gio.h>

#include "core/tray/host_presence.h"

namespace velmora {

class HostNotice {
 public:
  // Listens to the host watch from now on; `bus` (kept by the caller for
  // the process's life) asks GNOME Shell about the extension.
  explicit HostNotice(GDBusConnection* bus);
  ~HostNotice();
  HostNotice(const HostNotice&) = delete;
  HostNotice& operator=(const HostNotice&) = delete;

 private:
  static void host_changed(int hosted, void* self);
  static gboolean due(gpointer self);
  void look();
  void say();

  GDBusConnection* bus_;
  HostPresence presence_;
  guint timer_ = 0;
};

}  // namespace velmora
