/*
 * Makes one blocking RequestName call to the bus daemon and sorts its answer into owned, taken or
 * failed.
 */
#include "core/desktop/bus_name.h"

#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

// The bus daemon's RequestName flag and answers.
constexpr guint32 kDoNotQueue = 0x4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr int kTimeoutMs = 5000;

}  // namespace

NameClaim claim_bus_name(GDBusConnection* connection, const char* name) {
  if (connection == nullptr) return NameClaim::Failed;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
  // No reply covers a bus error, an answer of another type and the time-out.
  if (!reply) return NameClaim::Failed;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  // Asking again on the connection that already owns the name gives Owned too, not Taken.
  return answer == kPrimaryOwner || answer == kAlreadyOwner ? NameClaim::Owned : NameClaim::Taken;
}

}  // namespace velmora
