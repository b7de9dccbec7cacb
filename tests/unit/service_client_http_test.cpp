// The client against the stand-in service over real HTTP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "core/service/service_client.h"
#include "core/service/worker.h"
#include "sim_process.h"

namespace velmora {
namespace {

using testing::SimProcess;
using testing::TempDir;

class ClientAgainstSim : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.running()) << "velmora-sim did not start"; }

  ServiceClient make_client() { return sim.client(home.path()); }
  ServiceClient configured_client() {
    ServiceClient c = make_client();
    c.sync_client_config();
    return c;
  }
  std::vector<std::string> request_lines() {
    std::vector<std::string> lines;
    for (const Json& r : sim.requests()) {
      lines.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                      (r.value("body", "").empty() ? "" : " " + r["body"].get<std::string>()));
    }
    return lines;
  }

  SimProcess sim;
  TempDir home;
};

TEST_F(ClientAgainstSim, NoRequestBeforeConfiguration) {
  ServiceClient client = make_client();
  EXPECT_EQ(client.http_get("status").status, 0);
  EXPECT_FALSE(client.http_get_json("status"));
  EXPECT_TRUE(sim.requests().empty());
  client.sync_client_config();
  EXPECT_EQ(client.port, sim.port());
  EXPECT_EQ(client.auth_token, sim.token());
  EXPECT_EQ(client.base_url, "http://127.0.0.1:" + std::to_string(sim.port()) + "/");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ClientAgainstSim, StatusAndBodyRules) {
  ServiceClient client = configured_client();
  struct Case {
    Json rule;
    std::uint16_t status;
    std::string body;
    bool json;
  } cases[] = {
      {Json{{"path", "status"}, {"status", 404}, {"body", "missing"}}, 404, "", false},
      {Json{{"path", "status"}, {"status", 401}, {"body", "no"}}, 401, "", false},
      {Json{{"path", "status"}, {"status", 204}}, 204, "", false},
      {Json{{"path", "status"}, {"status", 200}, {"body", "not json"}}, 200, "not json", false},
      {Json{{"path", "status"}, {"status", 200}, {"body", "{\"a\":1}"}}, 200, "{\"a\":1}", true},
      {Json{{"path", "status"}, {"status", 200}, {"body_size", 10 * 1024 * 1024 + 1}}, 0, "",
       false},
      // An error answer's body is never read, so its size does not matter.
      {Json{{"path", "status"}, {"status", 500}, {"body_size", 10 * 1024 * 1024 + 1}}, 500, "",
       false},
  };
  for (const auto& c : cases) {
    sim.clear_overrides();
    sim.override_answer(c.rule);
    HttpResponse r = client.http_get("status");
    EXPECT_EQ(r.status, c.status) << c.rule.dump().substr(0, 80);
    EXPECT_EQ(r.body, c.body) << c.rule.dump().substr(0, 80);
    EXPECT_EQ(client.http_get_json("status").has_value(), c.json) << c.rule.dump().substr(0, 80);
  }
  sim.clear_overrides();
  sim.override_answer(Json{{"path", "status"}, {"status", 200}, {"body_size", 10 * 1024 * 1024}});
  EXPECT_EQ(client.http_get("status").body.size(), 10u * 1024 * 1024);
}

TEST_F(ClientAgainstSim, AServerThatNeverAnswersGivesStatusZeroWithinTheTimeLimit) {
  ServiceClient client = configured_client();
  sim.override_answer(Json{{"path", "status"}, {"hang", true}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.http_get("status").status, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

TEST_F(ClientAgainstSim, LeadingSlashPathsAreJoinedWithoutDoubling) {
  ServiceClient client = configured_client();
  client.http_get("/app/api/webrtc-config");
  client.http_get("app/api/webrtc-config");
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET app/api/webrtc-config", "GET app/api/webrtc-config"}));
}

TEST_F(ClientAgainstSim, SyncStoresOnlyChangedResults) {
  ServiceClient client = make_client();
  client.sync();
  EXPECT_TRUE(client.reachable());
  // The empty scenario's network list is [] and hashes to 0: not stored.
  EXPECT_TRUE(client.results.contains("status"));
  EXPECT_FALSE(client.results.contains("network"));
  const Json first_status = client.results["status"];

  // Only the clock moved: nothing is stored, nothing raised.
  client.take_changed();
  client.sync();
  EXPECT_FALSE(client.changed());
  EXPECT_EQ(client.results["status"], first_status);

  sim.control(HttpMethod::Post, "_sim/status", R"({"version":"9.9.9"})");
  client.sync();
  EXPECT_TRUE(client.changed());
  EXPECT_EQ(client.with("status", "version"), "9.9.9");

  // A later answer that is not JSON changes nothing shown and says nothing.
  client.take_changed();
  sim.override_answer(Json{{"path", "status"}, {"status", 200}, {"body", "<html>"}});
  client.sync();
  EXPECT_FALSE(client.changed());
  EXPECT_EQ(client.with("status", "version"), "9.9.9");
  EXPECT_TRUE(client.reachable());
  EXPECT_FALSE(client.answer_unreadable());
}

TEST_F(ClientAgainstSim, UnreadableAnswersKeepTheLastGoodStateOrSaySo) {
  // Over the cap, cut off mid-body, not JSON: an answer, but none to show.
  const Json unreadable[] = {
      Json{{"path", "network"}, {"status", 200}, {"body_size", 10 * 1024 * 1024 + 1}},
      Json{{"path", "network"}, {"status", 200}, {"body_size", 4096}, {"cut_off", 1000}},
      Json{{"path", "network"}, {"status", 200}, {"body", "[{\"id\":\"8056c2e21c000001\""}},
      Json{{"path", "network"}, {"status", 200}, {"body", "<html>busy</html>"}},
  };
  const std::string good = R"([{"id":"8056c2e21c000001","name":"office"}])";
  for (const Json& rule : unreadable) {
    SCOPED_TRACE(rule.dump().substr(0, 100));
    // Before any good answer: reachable, and unread rather than empty.
    ServiceClient fresh = make_client();
    sim.clear_overrides();
    sim.override_answer(rule);
    fresh.sync();
    EXPECT_TRUE(fresh.reachable());
    EXPECT_TRUE(fresh.answer_unreadable());
    EXPECT_FALSE(fresh.results.contains("network"));
    // A good one then: shown, and the unread mark gone.
    sim.clear_overrides();
    sim.override_answer(Json{{"path", "network"}, {"status", 200}, {"body", good}});
    fresh.sync();
    EXPECT_FALSE(fresh.answer_unreadable());
    ASSERT_EQ(fresh.networks().size(), 1u);
    // After it: the last good state stays, nothing is raised.
    fresh.take_changed();
    sim.clear_overrides();
    sim.override_answer(rule);
    fresh.sync();
    fresh.sync();
    EXPECT_FALSE(fresh.changed());
    EXPECT_TRUE(fresh.reachable());
    EXPECT_FALSE(fresh.answer_unreadable());
    EXPECT_EQ(fresh.networks().size(), 1u);
  }
  sim.clear_overrides();
}

TEST_F(ClientAgainstSim, ReachabilityChangesRaiseTheFlag) {
  ServiceClient client = make_client();
  client.sync();
  ASSERT_TRUE(client.reachable());
  client.take_changed();

  sim.stop();
  client.sync();
  EXPECT_FALSE(client.reachable());
  EXPECT_TRUE(client.changed());

  // Still away: nothing new to show, nothing raised.
  client.take_changed();
  client.sync();
  EXPECT_FALSE(client.changed());
}

TEST_F(ClientAgainstSim, RepeatedRejectionsSpendTheBudget) {
  ServiceClient::Options options = sim.client_options(home.path());
  int spent = 0;
  options.on_budget_spent = [&] { ++spent; };
  ServiceClient client({"status", "network"}, options);
  sim.control(HttpMethod::Post, "_sim/reject_all", R"({"enabled":true})");

  client.sync();  // first configuration: budget 2 -> 1, rejected, token dropped
  EXPECT_EQ(spent, 0);
  EXPECT_EQ(client.retries_left, 1);
  EXPECT_TRUE(client.auth_token.empty());
  EXPECT_EQ(client.port, 0);
  // The rejected path ends the sync: "network" was never asked for.
  EXPECT_EQ(request_lines(), std::vector<std::string>{"GET status"});

  client.sync();  // budget 1 -> 0, rejected again: the process would end
  EXPECT_EQ(spent, 1);
}

TEST_F(ClientAgainstSim, AHealthySyncGivesBackTheRetrySoBlipsDoNotAddUp) {
  ServiceClient::Options options = sim.client_options(home.path());
  int spent = 0;
  options.on_budget_spent = [&] { ++spent; };
  ServiceClient client({"status", "network"}, options);
  client.sync();  // first configuration: budget 2 -> 1
  auto blip = [&] {
    sim.override_answer({{"path", "status"}, {"status", 503}, {"times", 1}});
    client.sync();  // rejected: the token is dropped
    client.sync();  // found again (budget down by one), every path answers 200
    EXPECT_TRUE(client.reachable());
  };
  for (int i = 0; i < 4; ++i) blip();
  EXPECT_EQ(spent, 0);
  EXPECT_EQ(client.retries_left, 1);

  // A storm with no success between its rejections still spends the budget.
  sim.control(HttpMethod::Post, "_sim/reject_all", R"({"enabled":true})");
  client.sync();  // rejected: the token is dropped
  EXPECT_EQ(spent, 0);
  client.sync();  // found again and rejected again: the process would end
  EXPECT_EQ(spent, 1);
}

TEST_F(ClientAgainstSim, ExchangesRunWithoutTheClientsLock) {
  // A service that accepts the request and never answers: while the sync
  // waits for it, the lock that guards the client stays free.
  sim.override_answer({{"path", "network"}, {"hang", true}});
  ServiceClient client = configured_client();
  std::mutex lock;
  const ClientAccess access = [&](const std::function<void(ServiceClient&)>& step) {
    std::lock_guard held(lock);
    step(client);
  };
  std::thread sync([&] { ServiceClient::sync(access); });
  bool asked = false;
  for (int i = 0; i < 400 && !asked; ++i) {
    for (const Json& r : sim.requests()) asked = asked || r["path"] == "network";
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(asked);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  sync.join();
  EXPECT_FALSE(client.online);
}

TEST_F(ClientAgainstSim, TheSecondRejectionEndsTheProcessWithStatusOne) {
  sim.control(HttpMethod::Post, "_sim/reject_all", R"({"enabled":true})");
  EXPECT_EXIT(
      {
        ServiceClient client = make_client();
        client.sync();
        client.sync();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ClientAgainstSim, WorkerSendsPostsThenDeletesThenSyncsOnce) {
  ServiceWorker worker(make_client(), nullptr);
  ServiceClient& client = worker.client();
  client.sync();
  sim.clear_requests();
  client.pending_posts.emplace_back(network_path("a1b2c3d4e5f60718"), R"({ "allowDNS": false })");
  client.pending_deletes.push_back(network_path("0000000000000001"));
  client.pending_posts.emplace_back(network_path("a1b2c3d4e5f60718"), "{}");
  client.take_changed();
  EXPECT_TRUE(worker.pass(false));
  EXPECT_EQ(request_lines(), (std::vector<std::string>{
                                 "POST network/a1b2c3d4e5f60718 { \"allowDNS\": false }",
                                 "POST network/a1b2c3d4e5f60718 {}",
                                 "DELETE network/0000000000000001",
                                 "GET status",
                                 "GET network",
                             }));
  EXPECT_TRUE(client.changed());
  EXPECT_TRUE(client.pending_posts.empty());

  // A pass with nothing queued sends nothing until a synchronisation is due.
  sim.clear_requests();
  EXPECT_FALSE(worker.pass(false));
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_TRUE(worker.pass(true));
  EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET status", "GET network"}));
}

TEST_F(ClientAgainstSim, AnIdCannotRedirectAWorkerRequest) {
  ServiceWorker worker(make_client(), nullptr);
  worker.client().sync();
  sim.clear_requests();
  worker.client().pending_posts.emplace_back(network_path("../status"), "{}");
  worker.pass(false);
  EXPECT_EQ(request_lines().front(), "POST network/..%2Fstatus {}");
}

TEST(WorkerWithoutService, WritesWaitWhileUnconfiguredAndFailQuietlyOtherwise) {
  TempDir empty_service, home;
  ServiceClient::Options options;
  options.discovery.service_home = empty_service.path();
  options.home = [&] { return std::optional<std::string>(home.path()); };
  ServiceWorker worker(ServiceClient({"status", "network"}, options), nullptr);
  worker.client().pending_posts.emplace_back("network/a1b2c3d4e5f60718", "{}");
  worker.pass(false);
  EXPECT_EQ(worker.client().pending_posts.size(), 1u);

  // Token and port known, nobody listening: the write is sent, fails, and goes.
  empty_service.write("authtoken.secret", "tok");
  empty_service.write("velmora.port", "1");
  worker.pass(false);
  EXPECT_TRUE(worker.client().pending_posts.empty());
  EXPECT_FALSE(worker.client().online);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 250; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// A worker thread publishing into `latest`, counting the wake-ups.
struct RunningWorker {
  RunningWorker(ServiceClient client, unsigned sync_every)
      : latest(std::make_shared<LatestSnapshot>([wakes = wakes] { ++*wakes; })) {
    auto worker = std::make_unique<ServiceWorker>(
        std::move(client), [latest = latest](SnapshotPtr s) { latest->publish(std::move(s)); });
    // The worker outlives the test (it is never stopped); it only ever
    // touches the client it owns and the channel and slot it shares.
    started = start_worker(std::move(worker), commands, sync_every, 20);
  }
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<LatestSnapshot> latest;
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
  bool started = false;
};

TEST_F(ClientAgainstSim, WorkerThreadCarriesOutCommandsSentFromAnotherThread) {
  // The next synchronisation is due only in hours: only the command itself
  // can wake the worker.
  RunningWorker running(sim.synced_client(home.path()), 1'000'000);
  ASSERT_TRUE(running.started);
  running.commands->send(service_command::SetOption{"a1b2c3d4e5f60718", "allowDNS", false});
  bool sent = false;
  for (int i = 0; i < 250 && !sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const Json& r : sim.requests()) sent = sent || r["method"] == "POST";
  }
  EXPECT_TRUE(sent);
  // Published, and each publication woke the loop.
  ASSERT_TRUE(eventually([&] { return running.wakes->load() > 0; }));
  const SnapshotPtr published = running.latest->take();
  ASSERT_TRUE(published);
  EXPECT_TRUE(published->reachable);
  EXPECT_FALSE(published->networks.empty());
}

TEST_F(ClientAgainstSim, AMenuBeingOpenedGetsTheStateOfThatMomentFromTheWorker) {
  RunningWorker running(sim.synced_client(home.path()), 1'000'000);
  // The next poll is hours away: only the wish for a fresh state can make
  // the worker read the service.
  ASSERT_TRUE(running.started);
  const auto network_reads = [&] {
    int reads = 0;
    for (const Json& r : sim.requests()) reads += r["method"] == "GET" && r["path"] == "network";
    return reads;
  };
  const auto wait_for_reads = [&](int reads) {
    for (int i = 0; i < 250 && network_reads() < reads; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return network_reads();
  };
  // The client's first synchronisation, then the worker's own at its start.
  ASSERT_EQ(wait_for_reads(2), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(kFreshEnoughMs + 100));
  // Asked many times before the worker looks: one synchronisation.
  for (int i = 0; i < 5; ++i) running.commands->want_fresh_state();
  EXPECT_EQ(wait_for_reads(3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(network_reads(), 3);
}

}  // namespace
}  // namespace velmora
