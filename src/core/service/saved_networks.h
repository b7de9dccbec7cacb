// The saved (disconnected) networks: loaded from the cache file when the
// client is made, changed by Save and Forget (the worker's, as menu commands
// ask), each change written whole to the file (atomically) and raised as a
// change of the client, which the worker then publishes.
#pragma once

#include <string>

#include "core/base/json.h"

namespace velmora {

class ServiceClient;

// Nesting limit of the cache file; the top-level object is level one.
inline constexpr int kCacheMaxDepth = 127;

// The top-level object of the file, or an empty object for a missing,
// unreadable or invalid file.
Json load_saved_networks(const std::string& path);

// Writes `saved` compactly to `path` through a temporary file in the same
// directory and a rename, so a failed write leaves the old file intact.
bool write_saved_networks(const std::string& path, const Json& saved);

// The same on the writer thread (started with the first write): writes run
// in order, and a newer state of a path waiting there replaces the older.
void write_saved_networks_in_background(const std::string& path, Json saved);
// Waits until every write handed over before the call is done (tests).
void wait_for_saved_networks_writes();

// Save and Forget; both publish (write the file, raise the client's change).
void save_network(ServiceClient& client, const std::string& id, const std::string& name,
                  const std::string& settings);
void forget_network(ServiceClient& client, const std::string& id);

}  // namespace velmora
