// A window process's narrow access to the local service: one
// synchronisation at start-up, then what the window needs of it (whether it
// answered, the auth token, the joined networks, this node's address) and
// plain GET requests. The process never synchronises again, so what the one
// synchronisation found holds for its life. Single-threaded: only the
// window process's main thread uses it. The client behind it stays private.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace velmora {

class ServiceClient;

class ServiceSession {
 public:
  // Over `client` (polling "status" and "network"); nothing is asked before
  // sync().
  explicit ServiceSession(std::unique_ptr<ServiceClient> client);
  // The running application's session: the saved networks at `cache_path`,
  // `executable` (when known) for a privileged token copy.
  static ServiceSession for_application(const std::string& cache_path,
                                        const std::string& executable);
  // A session whose one synchronisation is long past: it knows the address
  // and networks given, no service answers it now (not reachable, no token,
  // no answer to a request).
  static ServiceSession without_service(std::string self_address,
                                        std::vector<std::pair<std::string, Json>> networks = {});

  ServiceSession(ServiceSession&&) noexcept;
  ServiceSession& operator=(ServiceSession&&) noexcept;
  ~ServiceSession();

  // Finds the service (token and port) and reads its state, once.
  void sync();

  // Configured and answering at that synchronisation.
  bool reachable() const;
  const std::string& auth_token() const;
  // The networks with a string "id", sorted by ID.
  const std::vector<std::pair<std::string, Json>>& networks() const;
  // This node's address, lowercase; empty when there is none.
  const std::string& self_address() const;

  // GET `path` below the service's root with the token: the JSON of a 200
  // answer, none otherwise. Blocks for at most the request's time-out.
  std::optional<Json> get_json(const std::string& path) const;

 private:
  struct Impl;
  explicit ServiceSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
