// GNOME Shell's AppIndicator extension, through the shell's own
// org.gnome.Shell.Extensions interface on the session bus: whether it is
// there, and turning it on (no password, no restart of the shell).
#pragma once

#include <gio/gio.h>

#include <functional>

namespace velmora {

// The extension's id in GNOME Shell (from the package
// gnome-shell-extension-appindicator).
inline constexpr char kGnomeAppIndicatorExtension[] = "ubuntu-appindicators@ubuntu.com";

enum class GnomeExtension {
  NoShell,    // no GNOME Shell answers on the bus
  Missing,    // GNOME Shell, without the extension
  Installed,  // installed: off, failed or on
};

// Asks the shell about the extension without waiting: `done` runs in the
// caller's thread-default main context with the answer.
void ask_gnome_appindicator(GDBusConnection* bus, std::function<void(GnomeExtension)> done);

// Turns the extension on, without waiting for the answer.
void enable_gnome_appindicator(GDBusConnection* bus);

// What a reply of GetExtensionInfo ("(a{sv})") says about the extension.
GnomeExtension gnome_extension_from_info(GVariant* reply);

}  // namespace velmora
