// Owning a well-known name on a message bus: the way one process per
// session is told apart from a second one started in the same session.
#pragma once

#include <gio/gio.h>

namespace velmora {

enum class NameClaim {
  Owned,   // this connection is the name's owner now
  Taken,   // another connection owns it
  Failed,  // the bus could not be asked
};

// Asks the bus for `name` without queueing behind an owner. The name stays
// owned while the connection is open.
NameClaim claim_bus_name(GDBusConnection* connection, const char* name);

}  // namespace velmora
