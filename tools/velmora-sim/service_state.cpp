/*
 * Holds the simulated node's data and answers API requests from it. handle routes by path and
 * method, and post_network either changes a network or joins a new one. A join is stored in its
 * final form at once; its time stamp alone decides whether readers see it as still being
 * configured, so no timer is involved. The class does no locking, so callers must not overlap a
 * change with another call.
 */
#include "service_state.h"

#include <algorithm>

#include "network_factory.h"

namespace velmora_sim {

namespace {

bool is_contacts_path(const std::string& path) {
  return path == "app/api/contacts" || path == "api/velmora/contacts";
}

bool is_peers_path(const std::string& path) {
  return path == "app/api/peers" || path == "api/velmora/peers" || path == "peer";
}

}  // namespace

ServiceState::ServiceState(Scenario scenario, std::chrono::milliseconds join_delay,
                           std::uint16_t hub_port)
    : status_(std::move(scenario.status)),
      contacts_(std::move(scenario.contacts)),
      peers_(std::move(scenario.peers)),
      join_delay_(join_delay),
      hub_port_(hub_port) {
  for (Json& network : scenario.networks) {
    // The ID is copied out before the object is moved from. The empty time stamp makes scenario
    // networks count as configured from the start.
    std::string id = network.value("id", "");
    networks_.push_back({std::move(id), std::move(network), {}});
  }
}

HttpResponse ServiceState::handle(const std::string& method, const std::string& path,
                                  const std::string& body, const Now& now) {
  if (path == "status" && method == "GET") {
    // The clock goes into a copy, so status_ never stores a stale time.
    Json status = status_;
    status["clock"] = now.epoch_ms;
    return json_response(status);
  }
  if (path == "network" && method == "GET") {
    Json list = Json::array();
    for (const Network& network : networks_) {
      // A pending join is left out of the list, although a GET of its own path already finds it
      // and shows the requesting view.
      if (now.steady >= network.configured_at) list.push_back(network.object);
    }
    return json_response(list);
  }
  if (path.rfind(NETWORK_PREFIX, 0) == 0) {
    const std::string id = path.substr(NETWORK_PREFIX.size());
    // POST comes before the lookup because an unknown ID means a join here, while the other
    // methods answer 404 for it.
    if (method == "POST") return post_network(id, body, now);
    Network* network = find(id);
    if (!network) return empty_response(404);
    if (method == "GET") return json_response(view(*network, now));
    if (method == "DELETE") {
      remove_network(id);
      return json_response(Json::object());
    }
    return empty_response(404);
  }
  if (method != "GET") return empty_response(404);
  if (is_contacts_path(path)) return json_response(contacts_);
  if (is_peers_path(path)) return json_response(peers_);
  if (path == "app/api/webrtc-config") return json_response(Json{{"zuzuvuPort", hub_port_}});
  return empty_response(404);
}

HttpResponse ServiceState::post_network(const std::string& id, const std::string& body,
                                        const Now& now) {
  const std::optional<Json> parsed = parse(body);
  if (Network* network = find(id)) {
    if (!parsed || !parsed->is_object()) return empty_response(400);
    // configured_at stays as it is, so changing options during a pending join does not shorten or
    // restart the delay.
    apply_options(network->object, *parsed);
    return json_response(view(*network, now));
  }
  // A join. The service only joins well-formed IDs; the path is taken as is
  // (no decoding), so anything else is refused rather than half-joined.
  if (!is_network_id(id)) return empty_response(400);
  Json network = make_joined_network(id, own_address());
  // A body holding a whole network object (a saved network being reconnected)
  // brings its settings back; a body of options alone sets those options.
  if (parsed && parsed->is_object()) {
    for (const auto& [name, value] : parsed->items()) network[name] = value;
  }
  // Set after the merge so that the body cannot override it: the ID from the path wins. Of the
  // statuses a body may bring, only AUTHENTICATION_REQUIRED survives; a saved
  // "REQUESTING_CONFIGURATION" becomes "OK".
  network["id"] = id;
  auto status = network.find("status");
  const bool needs_login = status != network.end() && *status == "AUTHENTICATION_REQUIRED";
  network["status"] = needs_login ? "AUTHENTICATION_REQUIRED" : "OK";
  network["netconfRevision"] = 1;
  // With a delay of 500 ms, the reply below shows the requesting view and the list includes the
  // network 500 ms later. With a delay of 0 both see it configured immediately.
  networks_.push_back({id, std::move(network), now.steady + join_delay_});
  return json_response(view(networks_.back(), now));
}

Json ServiceState::view(const Network& network, const Now& now) const {
  if (now.steady >= network.configured_at) return network.object;
  return requesting_configuration_view(network.object);
}

std::string ServiceState::own_address() const {
  auto it = status_.find("address");
  return it != status_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer refers into networks_, so adding or removing a network invalidates it.
ServiceState::Network* ServiceState::find(const std::string& id) {
  auto it = std::find_if(networks_.begin(), networks_.end(),
                         [&](const Network& network) { return network.id == id; });
  return it == networks_.end() ? nullptr : &*it;
}

void ServiceState::put_network(const std::string& id, Json network) {
  if (network.is_object() && !network.contains("id")) network["id"] = id;
  if (Network* existing = find(id)) {
    // Replacing in place keeps the network's position in the list, and resetting the time ends any
    // pending join delay.
    existing->object = std::move(network);
    existing->configured_at = {};
  } else {
    networks_.push_back({id, std::move(network), {}});
  }
}

bool ServiceState::remove_network(const std::string& id) {
  auto it = std::find_if(networks_.begin(), networks_.end(),
                         [&](const Network& network) { return network.id == id; });
  if (it == networks_.end()) return false;
  networks_.erase(it);
  return true;
}

void ServiceState::merge_status(const Json& members) {
  // The merge is shallow: passing "config" replaces that whole object, including settings not
  // mentioned.
  for (const auto& [name, value] : members.items()) status_[name] = value;
}

}  // namespace velmora_sim
