/*
 * Makes two asynchronous D-Bus calls to GNOME Shell: one asks for an extension's info, the other
 * enables it. The asker's callback travels on the heap as the call's user data and comes back in
 * extension_info_answered, which lets gnome_extension_from_info sort the reply into an outcome.
 * Both calls forbid auto-start, so on a bus without the shell they fail rather than launch it.
 */
#include "core/desktop/gnome_extensions.h"

#include <memory>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

constexpr char kShellName[] = "org.gnome.Shell";
constexpr char kShellPath[] = "/org/gnome/Shell";
constexpr char kExtensionsInterface[] = "org.gnome.Shell.Extensions";
constexpr int kShellCallTimeoutMs = 5000;
// The shell's state of an extension it does not know.
constexpr double kExtensionUninstalled = 99;

using ExtensionAnswer = std::function<void(GnomeExtension)>;

void extension_info_answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback allocated in ask_gnome_appindicator, so it is freed when the call
  // failed too.
  std::unique_ptr<ExtensionAnswer> done(static_cast<ExtensionAnswer*>(data));
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  at_c_edge("extension answer", [&] {
    if (*done) (*done)(reply ? gnome_extension_from_info(reply.get()) : GnomeExtension::NoShell);
  });
}

}  // namespace

GnomeExtension gnome_extension_from_info(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"))) {
    return GnomeExtension::NoShell;
  }
  GVariantPtr info(g_variant_get_child_value(reply, 0));
  // The lookup fails for an absent "state" and for one that is not a double. A state of 1 gives
  // Installed, 99 gives Missing.
  double state = kExtensionUninstalled;
  // An extension the shell does not know has no state at all.
  if (!g_variant_lookup(info.get(), "state", "d", &state)) return GnomeExtension::Missing;
  return state == kExtensionUninstalled ? GnomeExtension::Missing : GnomeExtension::Installed;
}

void ask_gnome_appindicator(GDBusConnection* bus, ExtensionAnswer done) {
  if (bus == nullptr) {
    // Without a bus the callback runs before this function returns, not later from the main loop.
    if (done) done(GnomeExtension::NoShell);
    return;
  }
  g_dbus_connection_call(bus, kShellName, kShellPath, kExtensionsInterface, "GetExtensionInfo",
                         g_variant_new("(s)", kGnomeAppIndicatorExtension),
                         G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kShellCallTimeoutMs, nullptr, extension_info_answered,
                         new ExtensionAnswer(std::move(done)));
}

void enable_gnome_appindicator(GDBusConnection* bus) {
  if (bus == nullptr) return;
  g_dbus_connection_call(bus, kShellName, kShellPath, kExtensionsInterface, "EnableExtension",
                         g_variant_new("(s)", kGnomeAppIndicatorExtension), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellCallTimeoutMs, nullptr, nullptr,
                         nullptr);
}

}  // namespace velmora
