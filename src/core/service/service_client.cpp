#include "core/service/service_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "core/base/change_hash.h"
#include "core/base/file_paths.h"
#include "core/base/text.h"
#include "core/service/loopback_url.h"
#include "core/service/saved_networks.h"

namespace velmora {

ServiceClient::ServiceClient(std::vector<std::string> polled_paths, Options options)
    : paths(std::move(polled_paths)), options_(std::move(options)) {
  if (!options_.home) options_.home = home_from_environment;
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
  // The member starts with a zero time, so the gate is rebuilt from the real clock. This has to
  // follow the line that fills in a missing `now`.
  escalation = EscalationGate(options_.now());
  if (!options_.on_budget_spent) {
    options_.on_budget_spent = [] {
      // _exit skips the flushing that exit would do, so buffered output has to be written out
      // first.
      std::fflush(nullptr);
      ::_exit(1);
    };
  }
  if (!options_.cache_path.empty()) saved_networks = load_saved_networks(options_.cache_path);
}

namespace {

constexpr std::string_view kNetworkPrefix = "network/";

bool is_network_write_path(std::string_view path) {
  if (path.substr(0, kNetworkPrefix.size()) != kNetworkPrefix) return true;
  return is_network_id(path.substr(kNetworkPrefix.size()));
}

}  // namespace

void ServiceClient::queue_post(std::string path, std::string body) {
  if (!is_network_write_path(path)) return;
  pending_posts.emplace_back(std::move(path), std::move(body));
}

void ServiceClient::queue_delete(std::string path) {
  if (!is_network_write_path(path)) return;
  pending_deletes.push_back(std::move(path));
}

void ServiceClient::end_sync(SteadyTime began) {
  last_sync_began = began;
}

void ServiceClient::raise_if_reachability_changed(bool was_reachable) {
  // The tray shows whether the service is reachable, so a change of it is a
  // change of what the tray shows.
  if (reachable() != was_reachable) raise_changed();
}

namespace {

// Runs each step at once and without a lock, for a client only one thread uses. It holds a
// reference, so the client must outlive the returned function.
ClientAccess direct_access(ServiceClient& client) {
  return [&client](const std::function<void(ServiceClient&)>& step) { step(client); };
}

}  // namespace

// For callers that want text. Polling uses get_raw or get_unless instead, because its comparison
// with the last body needs the bytes as they arrived.
HttpResponse ServiceEndpoint::get(const std::string& path) const {
  HttpResponse r = get_raw(path);
  r.body = repair_utf8(r.body);
  return r;
}

HttpResponse ServiceEndpoint::get_raw(const std::string& path) const {
  HttpConnection connection;
  return get_raw(path, connection);
}

HttpResponse ServiceEndpoint::get_raw(const std::string& path, HttpConnection& connection) const {
  // The empty response has status 0, which apply_answer treats like a service that did not answer:
  // offline, with the token kept.
  if (auth_token.empty() || base_url.empty()) return {};
  return connection.exchange(HttpMethod::Get, join_url(base_url, path), auth_token, service_home);
}

HttpResponse ServiceEndpoint::get_unless(const std::string& path, HttpConnection& connection,
                                         const std::string& expected, ReadScratch& scratch) const {
  if (auth_token.empty() || base_url.empty()) return {};
  return connection.get_unless(join_url(base_url, path), auth_token, service_home, expected,
                               scratch);
}

void ServiceEndpoint::post(const std::string& path, const std::string& body) const {
  if (auth_token.empty() || base_url.empty()) return;
  http_exchange(HttpMethod::Post, join_url(base_url, path), auth_token, service_home, &body);
}

void ServiceEndpoint::remove(const std::string& path) const {
  if (auth_token.empty() || base_url.empty()) return;
  http_exchange(HttpMethod::Delete, join_url(base_url, path), auth_token, service_home, nullptr,
                false);
}

void ServiceClient::sync_client_config() {
  sync_client_config(direct_access(*this));
}

void ServiceClient::sync() {
  sync(direct_access(*this));
}

void ServiceClient::sync_client_config(const ClientAccess& access) {
  bool was_reachable = false;
  EscalationTurn turn;
  std::optional<std::string> home;
  DiscoveryConfig discovery;
  access([&](ServiceClient& c) {
    was_reachable = c.reachable();
    home = c.options_.home();
    discovery = c.options_.discovery;
    discovery.rejected_token = c.rejected_token;
    discovery.before_asking = c.options_.before_asking;
    if (c.auth_token.empty()) {
      turn = take_escalation_turn(c.retries_left, c.escalation, c.options_.now(),
                                  !c.rejected_token.empty());
    }
    // pkexec's words about a missing agent were passed on at the first try.
    discovery.quiet_without_agent = c.escalation.state() == EscalationGate::State::WaitingForAgent;
    if (turn.escalate) {
      // The tray's title says what it waits for while a dialog may ask (a
      // quiet retry for an agent changes nothing it shows).
      const bool was_awaiting = c.awaiting_token();
      c.escalating = true;
      if (!was_awaiting) c.raise_changed();
    }
  });
  // The search, and a privileged copy that may wait for a password, run
  // without the client.
  Discovery discovered = discover_auth_token_and_port(turn.escalate, home, discovery);
  const auto& found = discovered.found;
  access([&](ServiceClient& c) {
    if (c.auth_token.empty()) {
      const auto before = c.escalation.state();
      const auto because = c.escalation.waiting_because();
      settle_escalation(c.retries_left, c.escalation, turn, discovered.escalation,
                        found.has_value(), c.options_.now(), std::move(discovered.copy_failure));
      c.escalating = false;
      // The tray tells the user when it stopped asking, and its title and
      // menu say what it waits for: let its loop see them. A quiet retry
      // for an agent that still is not there changes none of them.
      const bool quiet_retry = before == EscalationGate::State::WaitingForAgent &&
                               c.escalation.state() == before && !found;
      if ((turn.escalate && !quiet_retry) || c.escalation.state() != before ||
          c.escalation.waiting_because() != because || c.escalation.has_notice()) {
        c.raise_changed();
      }
    }
    if (found && (found->token != c.auth_token || found->port != c.port)) {
      c.auth_token = found->token;
      c.port = found->port;
      c.base_url = "http://127.0.0.1:" + std::to_string(c.port) + "/";
    }
    c.raise_if_reachability_changed(was_reachable);
  });
}

void ServiceClient::sync(const ClientAccess& access) {
  bool was_reachable = false;
  std::vector<std::string> polled;
  // Lent by the client for this synchronisation's reads (a new one should
  // another synchronisation hold it).
  std::unique_ptr<SyncReader> reader;
  SteadyTime began{};
  access([&](ServiceClient& c) {
    began = c.options_.now();
    was_reachable = c.reachable();
    polled = c.paths;
    reader = std::move(c.sync_reader);
  });
  if (!reader) reader = std::make_unique<SyncReader>();
  const auto give_back = [&](ServiceClient& c) { c.sync_reader = std::move(reader); };
  if (!was_reachable) {
    sync_client_config(access);
    bool configured = false;
    access([&](ServiceClient& c) {
      configured = c.configured();
      if (!configured) {
        c.raise_if_reachability_changed(was_reachable);
        c.end_sync(began);
      }
    });
    if (!configured) {
      access(give_back);
      return;
    }
  }
  bool all_answered = true;
  for (const std::string& path : polled) {
    // Each path: the plan copied from the client, the read and the work on
    // a large answer (comparing, parsing, hashing) without it, the result
    // applied to it again.
    PathFetch plan;
    access([&](ServiceClient& c) { plan = c.plan_fetch(path); });
    PathAnswer answer = plan.fetch(reader->connection, reader->scratch);
    all_answered = all_answered && answer.status == 200;
    std::function<void()> on_budget_spent;
    access([&](ServiceClient& c) {
      if (c.apply_answer(path, std::move(answer))) {
        on_budget_spent = c.options_.on_budget_spent;
        give_back(c);
      }
    });
    if (on_budget_spent) {
      on_budget_spent();
      return;
    }
  }
  access([&](ServiceClient& c) {
    c.finish_sync(was_reachable, all_answered);
    c.end_sync(began);
    give_back(c);
  });
}

PathFetch ServiceClient::plan_fetch(const std::string& path) const {
  PathFetch plan{path, endpoint(), nullptr};
  // Only the pointer is copied, not the bytes. The body is const and shared, so the plan's copy
  // stays valid even if apply_answer replaces the entry during the fetch.
  if (auto it = last_bodies.find(path); it != last_bodies.end()) plan.last_body = it->second;
  return plan;
}

PathAnswer PathFetch::fetch(HttpConnection& connection, ReadScratch& scratch) const {
  if (!last_body) return read_path_answer(endpoint.get_raw(path, connection));
  return read_path_answer(endpoint.get_unless(path, connection, *last_body, scratch),
                          last_body.get());
}

void ServiceClient::finish_sync(bool was_reachable, bool all_answered) {
  // A rejection now and then (a restart of the service, say) must not add
  // up over the tray's life: a healthy round gives back the one retry.
  if (all_answered && retries_left == 0) retries_left = 1;
  // The token in use works: none is held against a copy any more.
  if (all_answered) rejected_token.clear();
  raise_if_reachability_changed(was_reachable);
}

namespace {

// An answer's bytes as the state holds them: repaired to UTF-8 and parsed;
// null when they are not JSON.
Json parsed_answer(const std::string& bytes) {
  return parse_json(repair_utf8(bytes)).value_or(Json(nullptr));
}

}  // namespace

PathAnswer read_path_answer(HttpResponse response, const std::string* last_body) {
  PathAnswer answer;
  answer.status = response.status;
  answer.unreadable = response.unreadable;
  if (answer.status != 200) return answer;
  if (response.as_expected || (last_body != nullptr && *last_body == response.body)) {
    answer.unchanged = true;
    return answer;
  }
  std::optional<Json> parsed = parse_json(repair_utf8(response.body));
  if (!parsed) {
    answer.unreadable = true;
    return answer;
  }
  answer.value = std::move(*parsed);
  answer.hash = hash_result(answer.value);
  answer.body = std::make_shared<const std::string>(std::move(response.body));
  return answer;
}

bool ServiceClient::apply_answer(const std::string& path, PathAnswer answer) {
  if (answer.unreadable) {
    // The service is there, but what it said cannot be shown: the last good
    // answer stays as it is, and before one the tray says it could not read.
    online = true;
    if (!result_hashes.contains(path) && unread_paths.insert(path).second) raise_changed();
    return false;
  }
  if (answer.status == 200 && unread_paths.erase(path) > 0) raise_changed();
  if (answer.status == 0) {
    online = false;
  } else if (answer.status == 200) {
    online = true;
    if (answer.unchanged) return false;
    last_bodies[path] = std::move(answer.body);
    auto [it, inserted] = result_hashes.try_emplace(path, 0);
    const std::uint64_t replaced = it->second;
    it->second = answer.hash;
    if (answer.hash != replaced) {
      results[path] = std::move(answer.value);
      std::erase(released_, path);
      raise_changed();
    }
  } else {
    online = false;
    if (retries_left == 0) return true;
    // A token refused as such (not a service in trouble) is not taken again
    // from a user copy by the next search: it asks for a fresh copy instead
    // (see DiscoveryConfig::rejected_token).
    if (answer.status == 401 || answer.status == 403) rejected_token = auth_token;
    auth_token.clear();
    port = 0;
  }
  return false;
}

// Goes by last_bodies, so a value without kept bytes is never freed. Until restore_results runs,
// readers such as networks() and self_address() find nothing for the freed paths.
void ServiceClient::release_results() {
  for (const auto& [path, body] : last_bodies) {
    auto it = results.find(path);
    if (it == results.end() ||
        std::find(released_.begin(), released_.end(), path) != released_.end()) {
      continue;
    }
    results.erase(it);
    released_.push_back(path);
  }
}

// Leaves hashes and the change flag alone: bringing a value back is not a change of state.
void ServiceClient::restore_results() {
  for (const std::string& path : released_) {
    if (auto body = last_bodies.find(path); body != last_bodies.end() && body->second) {
      results[path] = parsed_answer(*body->second);
    }
  }
  released_.clear();
}

Json ServiceClient::take_results() {
  restore_results();
  Json taken = std::move(results);
  results = Json::object();
  for (auto& [path, value] : taken.items()) {
    if (last_bodies.contains(path)) {
      released_.push_back(path);
    } else {
      // Not from an answer (nothing to parse it from again): kept.
      results[path] = copy_json(value);
    }
  }
  return taken;
}

std::optional<Json> ServiceClient::listed_network(const std::string& id) {
  Json parsed;
  const Json* network = member(results, "network");
  if (network == nullptr) {
    const auto body = last_bodies.find("network");
    if (body == last_bodies.end() || !body->second) return std::nullopt;
    parsed = parsed_answer(*body->second);
    network = &parsed;
  }
  if (!network->is_array()) return std::nullopt;
  // An ID listed twice (a rename in progress) is the last one listed.
  const Json* found = nullptr;
  for (const Json& element : *network) {
    const Json* listed = member(element, "id");
    if (listed != nullptr && listed->is_string() && listed->get_ref<const std::string&>() == id) {
      found = &element;
    }
  }
  if (found == nullptr) return std::nullopt;
  return copy_json(*found);
}

HttpResponse ServiceClient::http_get(const std::string& path) const {
  return endpoint().get(path);
}

std::optional<Json> ServiceClient::http_get_json(const std::string& path) const {
  HttpResponse r = http_get(path);
  if (r.status != 200) return std::nullopt;
  // Absent also when a 200 carries no valid JSON, so callers cannot tell that from a failed
  // request.
  return parse_json(r.body);
}

void ServiceClient::http_post(const std::string& path, const std::string& body) const {
  endpoint().post(path, body);
}

void ServiceClient::http_delete(const std::string& path) const {
  endpoint().remove(path);
}

Json ServiceClient::with(const std::string& first, const std::string& second) const {
  // results[first][second], when it exists and is not an object.
  const Json* outer = member(results, first);
  if (outer == nullptr || !outer->is_object()) return nullptr;
  const Json* inner = member(*outer, second);
  if (inner == nullptr || inner->is_object()) return nullptr;
  return copy_json(*inner);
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
    list.emplace_back(id->get<std::string>(), copy_json(element));
  }
  // IDs are ordered as text, so "10" comes before "9". Entries sharing an ID keep the service's
  // order.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

ServiceClient::Options service_client_options(const std::string& cache_path,
                                              const std::string& executable) {
  ServiceClient::Options o;
  o.cache_path = cache_path;
  // The worker saves when a menu action asks it to: the file (and its fsync)
  // is written by the writer thread, so the worker's next synchronisation
  // never waits for the disk.
  o.write_cache = write_saved_networks_in_background;
  if (!executable.empty()) o.discovery.executable = executable;
  return o;
}

}  // namespace velmora
