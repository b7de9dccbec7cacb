// The one object through which the system talks to the local service: its
// connection settings, the polled resources and their last answers, the
// write queues, the saved networks and whether any of it changed since it
// was last looked at. It has no lock: in the tray only the service worker
// (worker.h) ever touches it, and hands the main loop immutable snapshots
// (service_snapshot.h); a window process keeps its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/service/http_transport.h"
#include "core/service/network_id.h"
#include "core/service/pending_options.h"
#include "core/service/token_discovery.h"

namespace velmora {

// How old the last synchronisation may be for a menu being opened to show
// it as it is: older, and the worker synchronises at once.
inline constexpr long kFreshEnoughMs = 500;

// Where requests go and the token they carry, copied out of the client so
// that an exchange needs no lock. Without a token or base URL nothing is sent
// and a GET answers status 0.
struct ServiceEndpoint {
  std::string base_url;
  std::string auth_token;
  // Whose listener may receive the token: see loopback_peer_trusted.
  std::string service_home;

  HttpResponse get(const std::string& path) const;      // the body repaired to UTF-8
  HttpResponse get_raw(const std::string& path) const;  // the body as it arrived
  // The same on `connection`, which may serve further reads (see HttpConnection).
  HttpResponse get_raw(const std::string& path, HttpConnection& connection) const;
  // The same, with the body compared to `expected` as it arrives (see
  // HttpConnection::get_unless).
  HttpResponse get_unless(const std::string& path, HttpConnection& connection,
                          const std::string& expected, ReadScratch& scratch) const;
  void post(const std::string& path, const std::string& body) const;
  void remove(const std::string& path) const;  // DELETE
};

// One polled path's answer as a synchronisation reads it, between the steps
// that take the client: for status 200 the body as it arrived, and unless it is
// byte for byte the last accepted one (`unchanged`), the parsed body (null
// when it is not JSON) and its change hash.
struct PathAnswer {
  std::uint16_t status = 0;
  Json value;
  std::uint64_t hash = 0;
  std::shared_ptr<const std::string> body;
  bool unchanged = false;
  // The service answered, but with nothing that can be read: a body over
  // the cap, cut off, or not JSON. Never stored; the last good one stays.
  bool unreadable = false;
};
// `response` carries the body as it arrived; `last_body` is the path's last
// accepted body, if any. A 200 whose body is not JSON is unreadable. Identical bytes parse to the
// same value with the same hash, so they are neither repaired, parsed nor hashed again.
PathAnswer read_path_answer(HttpResponse response, const std::string* last_body = nullptr);

// What reading one polled path needs, copied out of the client under its
// lock: where to ask, and the last accepted body to compare the answer with.
struct PathFetch {
  std::string path;
  ServiceEndpoint endpoint;
  std::shared_ptr<const std::string> last_body;

  // Reads the path on `connection` and makes the answer ready to apply;
  // needs no lock. An answer that repeats the last body is read into
  // `scratch` and only compared.
  PathAnswer fetch(HttpConnection& connection, ReadScratch& scratch) const;
};

// What synchronisations read with, kept from one to the next so that an
// unchanged state costs neither a new connection nor any allocation: the
// connection the service keeps open (the paths are read one after another
// on it) and the memory answers are compared in.
struct SyncReader {
  HttpConnection connection;
  ReadScratch scratch;
};

class ServiceClient;
// Runs a step on the client. The synchronisation below takes the client only
// through this, for short steps, and never across its I/O, so that a
// caller who shares the client can lock each step.
using ClientAccess = std::function<void(const std::function<void(ServiceClient&)>&)>;

class ServiceClient {
 public:
  struct Options {
    // Saved-networks cache file; empty keeps the cache in memory only.
    std::string cache_path;
    // How the cache file is written: a copy of the whole map, handed over
    // and written without the client. At once on the calling
    // thread unless given (the tray gives write_saved_networks_in_background).
    std::function<void(const std::string& path, Json saved)> write_cache;
    DiscoveryConfig discovery;
    // The home directory handed to token discovery at each configuration.
    std::function<std::optional<std::string>()> home;
    // Runs when the budget for token re-discovery is spent and the service
    // rejects us again; by default it ends the process with status 1.
    std::function<void()> on_budget_spent;
    // Runs on the synchronising thread just before a privileged copy that
    // may ask for a password, and may wait (the tray lets it go once its
    // icon is up). None by default.
    std::function<void()> before_asking;
    // The monotonic clock of the escalation schedule; steady_clock by default.
    std::function<SteadyTime()> now;
  };

  ServiceClient(std::vector<std::string> paths, Options options);

  // Something shown changed (an answer, reachability, the token's state,
  // the saved networks, a pending switch): the worker publishes a snapshot.
  // It starts raised.
  void raise_changed() { changed_ = true; }
  bool changed() const { return changed_; }
  // Whether it changed since the last call, lowering it.
  bool take_changed() { return std::exchange(changed_, false); }

  // Queue a write for the worker's next pass. A path under "network/" that
  // does not end in a well-formed ID is dropped: no request ever goes to the
  // collection, or elsewhere, by mistake.
  void queue_post(std::string path, std::string body);
  void queue_delete(std::string path);

  bool configured() const { return port != 0 && !auth_token.empty(); }
  bool reachable() const { return configured() && online; }

  void sync_client_config();
  void sync();
  // The same two, with every HTTP exchange, token search and privileged
  // token copy made outside `access`: copy what the I/O needs, do it, apply
  // the result.
  static void sync_client_config(const ClientAccess& access);
  static void sync(const ClientAccess& access);

  // A synchronisation's steps on the client: what reading `path` needs;
  // then, with every path read, whether the service is back (see sync).
  PathFetch plan_fetch(const std::string& path) const;
  void finish_sync(bool was_reachable, bool all_answered);
  // Every synchronisation ends here, with the time it began.
  void end_sync(SteadyTime began);

  // Applies one path's answer, as sync does: a 200 stores the
  // value (and raises `changed`) when its hash differs from the last one, and
  // keeps its body for the next comparison (an unchanged one only sets
  // `online`); an unreadable answer changes nothing shown but `online`, and
  // before any good answer of the path marks it unread; no
  // answer marks the service offline; any other status drops the token and
  // port for a new search, unless the retry budget is spent. True when it is
  // spent: the caller then runs on_budget_spent, with the lock released.
  bool apply_answer(const std::string& path, PathAnswer answer);

  // The parsed answers are what a refresh of the menu reads; between
  // refreshes only their bytes and hashes are needed, to tell a change. A
  // tray at the scale of a big node frees the parsed answers after each
  // refresh (several times the size of their bytes) and parses the kept
  // bytes again before the next one, unless a new answer came meanwhile.
  void release_results();
  void restore_results();
  // The parsed answers by path, taken out for a snapshot: the client keeps
  // only their bytes and parses them again when it next needs them.
  Json take_results();
  // The listed network with this ID as the last answer has it (parsed from
  // its bytes when the parsed answer was taken; the last one of an ID listed
  // twice); absent when not listed.
  std::optional<Json> listed_network(const std::string& id);

  ServiceEndpoint endpoint() const {
    return {base_url, auth_token, options_.discovery.service_home};
  }
  HttpResponse http_get(const std::string& path) const;
  std::optional<Json> http_get_json(const std::string& path) const;
  void http_post(const std::string& path, const std::string& body) const;
  void http_delete(const std::string& path) const;

  // Some polled path has so far given only answers that could not be read
  // (see PathAnswer::unreadable): the tray says so instead of showing an
  // empty state.
  bool answer_unreadable() const { return !unread_paths.empty(); }

  Json with(const std::string& first, const std::string& second) const;
  std::string self_address() const;
  std::vector<std::pair<std::string, Json>> networks() const;

  // Fields, as the worker and the synchronisation read and write them.
  std::vector<std::string> paths;
  std::string auth_token;
  std::string base_url;
  Json saved_networks = Json::object();
  std::map<std::string, std::uint64_t> result_hashes;
  // The last accepted (status 200) body of each path, as it arrived.
  std::map<std::string, std::shared_ptr<const std::string>> last_bodies;
  // The paths without a good answer yet whose last answer was unreadable.
  std::set<std::string> unread_paths;
  // Lent to each synchronisation for its reads.
  std::unique_ptr<SyncReader> sync_reader = std::make_unique<SyncReader>();
  Json results = Json::object();
  std::deque<std::pair<std::string, std::string>> pending_posts;
  std::deque<std::string> pending_deletes;
  // When the last finished synchronisation began (options' clock): what the
  // state says of reachability holds from then on.
  SteadyTime last_sync_began{};
  // Switches clicked whose change no synchronisation has shown yet.
  PendingOptions pending_options;
  std::int64_t retries_left = 2;
  std::uint16_t port = 0;
  bool online = false;
  // Whether a configuration may ask for the password now: waits for an
  // authentication agent, stops after the user's no (escalation_retry.h).
  EscalationGate escalation{SteadyTime{}};
  // While a privileged copy runs (a dialog may be asking).
  bool escalating = false;
  // The last token the service rejected; cleared once a token works.
  std::string rejected_token;
  // No token, and the tray waits for the user's permission to read one: a
  // dialog asking, an authentication agent awaited, or asking stopped.
  bool awaiting_token() const {
    return auth_token.empty() && (escalating || escalation.state() != EscalationGate::State::Free);
  }

  const Options& options() const { return options_; }

 private:
  void raise_if_reachability_changed(bool was_reachable);

  Options options_;
  // Paths whose parsed answer release_results freed and no answer replaced.
  std::vector<std::string> released_;
  bool changed_ = true;
};

// The client's options for the running application: the saved networks at
// `cache_path`, `executable` (when known) for escalation, the fixed service
// home and $HOME.
ServiceClient::Options service_client_options(const std::string& cache_path,
                                              const std::string& executable);

}  // namespace velmora
