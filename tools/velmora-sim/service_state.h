// The service's state as the local HTTP API exposes it: this node's status,
// the joined networks, contacts and peers; and the answers of the API.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_types.h"
#include "scenario.h"

namespace velmora_sim {

// One network's path, NETWORK_PREFIX + its ID, in the local API and, under
// "_sim/", in the control API that replaces or removes it.
inline constexpr std::string_view NETWORK_PREFIX = "network/";

class ServiceState {
 public:
  ServiceState(Scenario scenario, std::chrono::milliseconds join_delay, std::uint16_t hub_port);

  // Answers one authenticated request of the local API. `path` is the
  // request target without its leading "/". Unknown paths and methods: 404.
  HttpResponse handle(const std::string& method, const std::string& path, const std::string& body,
                      const Now& now);

  // Test control: networks listed at once, status members, directory data.
  void put_network(const std::string& id, Json network);
  bool remove_network(const std::string& id);
  void merge_status(const Json& members);
  void set_contacts(Json contacts) { contacts_ = std::move(contacts); }
  void set_peers(Json peers) { peers_ = std::move(peers); }

 private:
  struct Network {
    std::string id;
    Json object;
    // A join becomes visible in the list (configured) only at this time.
    std::chrono::steady_clock::time_point configured_at;
  };

  Network* find(const std::string& id);
  Json view(const Network& network, const Now& now) const;
  std::string own_address() const;
  HttpResponse post_network(const std::string& id, const std::string& body, const Now& now);

  Json status_;
  std::vector<Network> networks_;  // in the order they were joined or added
  Json contacts_;
  Json peers_;
  std::chrono::milliseconds join_delay_;
  std::uint16_t hub_port_;
};

}  // namespace velmora_sim
