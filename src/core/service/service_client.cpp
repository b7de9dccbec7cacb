#include "core/service/service_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/base/change_hash.h"
#include "core/base/file_paths.h"
#include "core/base/text.h"
#include "core/service/saved_networks.h"

namespace velmora {

ServiceClient::ServiceClient(std::vector<std::string> polled_paths, Options options)
    : paths(std::move(polled_paths)), options_(std::move(options)) {
  if (!options_.home) options_.home = home_from_environment;
  if (!options_.on_budget_spent) {
    options_.on_budget_spent = [] {
      std::fflush(nullptr);
      ::_exit(1);
    };
  }
  if (!options_.cache_path.empty()) saved_networks = load_saved_networks(options_.cache_path);
}

void ServiceClient::raise_changed() {
  changed->store(true);
  if (on_changed_) on_changed_();
}

void ServiceClient::raise_if_reachability_changed(bool was_reachable) {
  // The tray shows whether the service is reachable, so a change of it is a
  // change of what the tray shows.
  if (reachable() != was_reachable) raise_changed();
}

void ServiceClient::sync_client_config() {
  const bool was_reachable = reachable();
  const std::optional<std::string> home = options_.home();
  bool escalate = false;
  if (auth_token.empty()) {
    if (retries_left > std::numeric_limits<std::int64_t>::min()) --retries_left;
    escalate = retries_left > 0;
  }
  auto found = get_auth_token_and_port(escalate, home, options_.discovery);
  if (found && (found->token != auth_token || found->port != port)) {
    auth_token = found->token;
    port = found->port;
    base_url = "http://127.0.0.1:" + std::to_string(port) + "/";
  }
  raise_if_reachability_changed(was_reachable);
}

void ServiceClient::sync() {
  const bool was_reachable = reachable();
  if (!reachable()) {
    sync_client_config();
    if (!configured()) {
      raise_if_reachability_changed(was_reachable);
      return;
    }
  }
  for (const std::string& path : paths) {
    HttpResponse answer = http_get(path);
    if (answer.status == 0) {
      online = false;
    } else if (answer.status == 200) {
      Json value = parse_json(answer.body).value_or(Json(nullptr));
      const std::uint64_t hash = hash_result(value);
      online = true;
      auto [it, inserted] = result_hashes.try_emplace(path, 0);
      const std::uint64_t replaced = it->second;
      it->second = hash;
      if (hash != replaced) {
        results[path] = std::move(value);
        raise_changed();
      }
    } else {
      online = false;
      if (retries_left == 0) {
        options_.on_budget_spent();
        return;
      }
      auth_token.clear();
      port = 0;
    }
  }
  raise_if_reachability_changed(was_reachable);
}

HttpResponse ServiceClient::http_get(const std::string& path) const {
  if (auth_token.empty() || base_url.empty()) return {};
  HttpResponse r = http_exchange(HttpMethod::Get, join_url(base_url, path), auth_token,
                                 options_.discovery.service_home);
  r.body = repair_utf8(r.body);
  return r;
}

std::optional<Json> ServiceClient::http_get_json(const std::string& path) const {
  HttpResponse r = http_get(path);
  if (r.status != 200) return std::nullopt;
  return parse_json(r.body);
}

void ServiceClient::http_post(const std::string& path, const std::string& body) const {
  if (auth_token.empty() || base_url.empty()) return;
  http_exchange(HttpMethod::Post, join_url(base_url, path), auth_token,
                options_.discovery.service_home, &body);
}

void ServiceClient::http_delete(const std::string& path) const {
  if (auth_token.empty() || base_url.empty()) return;
  http_exchange(HttpMethod::Delete, join_url(base_url, path), auth_token,
                options_.discovery.service_home, nullptr, false);
}

Json ServiceClient::with(const std::string& first, const std::string& second) const {
  // results[first][second], when it exists and is not an object.
  const Json* outer = member(results, first);
  if (outer == nullptr || !outer->is_object()) return nullptr;
  const Json* inner = member(*outer, second);
  if (inner == nullptr || inner->is_object()) return nullptr;
  return *inner;
}

std::string ServiceClient::self_address() const {
  Json address = with("status", "address");
  if (!address.is_string()) return "";
  return utf8_lower(address.get<std::string>());
}

std::vector<std::pair<std::string, Json>> ServiceClient::networks() const {
  std::vector<std::pair<std::string, Json>> list;
  const Json* network = member(results, "network");
  if (network == nullptr || !network->is_array()) return list;
  for (const Json& element : *network) {
    const Json* id = member(element, "id");
    if (id == nullptr || !id->is_string()) continue;
    list.emplace_back(id->get<std::string>(), element);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

std::string network_path(const std::string& network_id) {
  return "network/" + percent_encode(network_id);
}

std::uint64_t ms_since_epoch() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

}  // namespace velmora
