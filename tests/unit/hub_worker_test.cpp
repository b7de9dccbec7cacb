// The hub worker: its reconnect schedule with an injected clock and sleep,
// and its traffic with the stand-in service's message hub over loopback.
#include "core/chat/hub_worker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/base/unique_fd.h"
#include "sim_process.h"

namespace velmora {
namespace {

using testing::SimProcess;
using namespace std::chrono_literals;

// A loopback TCP socket bound to a free port; listening when asked to, in
// which case connections complete but nobody ever answers them.
class LoopbackSocket {
 public:
  // Binds with port 0, which lets the kernel pick a free port, then reads the choice back with
  // getsockname. If a step fails, port_ stays 0, so callers can test the port instead of catching
  // an error.
  explicit LoopbackSocket(bool listen) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listen && ::listen(fd_.get(), 4) != 0)) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens: bound once, then let go.
std::uint16_t closed_port() {
  // The temporary socket is closed at the end of this statement, after its port has been read, so
  // a later connection attempt to that port is refused at once instead of waiting for a timeout.
  return LoopbackSocket(false).port();
}

// Pauses double from 1 s and stop growing at 30 s: 1, 2, 4, 8, 16, 30, 30, 30. Their running sums
// are the attempt times 0, 1, 3, 7, 15, 31, 61 and 91, and the last pause ends at 121.
TEST(HubWorkerSchedule, WithNoHubTheAttemptsFollowTheBackoff) {
  const std::uint16_t port = closed_port();
  ASSERT_NE(port, 0);
  auto [commands, worker_commands] = make_channel<HubCommand>();
  auto [worker_events, events] = make_channel<HubEvent>();
  // Shared by both hooks: now_ms reads it and only sleep moves it, so the whole schedule runs
  // without real waiting.
  std::int64_t now_s = 0;
  std::vector<std::int64_t> disconnected_at;
  HubWorkerHooks hooks;
  hooks.now_ms = [&] { return now_s * 1000; };
  hooks.sleep = [&](std::chrono::seconds pause) {
    // Every event so far happened at the current (injected) time.
    while (std::optional<HubEvent> event = events.try_recv()) {
      EXPECT_TRUE(std::holds_alternative<HubDisconnected>(*event));
      disconnected_at.push_back(now_s);
    }
    now_s += pause.count();
    // First true when the pause begun at 91 ends at 121. The worker takes the shutdown before it
    // tries again, so 121 is missing from the list of attempts.
    if (now_s > 100) commands.send(HubShutdown{});
  };
  // Runs on the test's own thread and returns only once it has taken the shutdown, so the hooks
  // need no locking here.
  run_hub_worker(worker_commands, worker_events, "token", port, hooks);
  EXPECT_EQ(disconnected_at, (std::vector<std::int64_t>{0, 1, 3, 7, 15, 31, 61, 91}));
  EXPECT_EQ(now_s, 121);
  EXPECT_FALSE(events.try_recv());
}

// A command is taken before the attempt is made, so a leading shutdown means no attempt at all. In
// the last case b1, the registration and b2 each cost one failed attempt, the shutdown ends the
// worker after 3, and b3 is never reached.
TEST(HubWorkerSchedule, WhileDownEachAttemptTakesOneCommandAndShutdownEndsTheWorker) {
  struct Case {
    std::vector<HubCommand> queued;
    int attempts;
  } cases[] = {
      {{HubShutdown{}}, 0},
      {{HubRegister{"a1b2c3d4e5", "8056c2e21c000001"}, HubShutdown{}}, 1},
      {{HubSend{"n", "t", "s", "b1"}, HubRegister{"a", "n"}, HubSend{"n", "t", "s", "b2"},
        HubShutdown{}, HubSend{"n", "t", "s", "b3"}},
       3},
  };
  const std::uint16_t port = closed_port();
  for (const Case& c : cases) {
    auto [commands, worker_commands] = make_channel<HubCommand>();
    auto [worker_events, events] = make_channel<HubEvent>();
    // Everything is queued before the worker starts, which makes the number of attempts
    // independent of timing.
    for (const HubCommand& command : c.queued) commands.send(command);
    int pauses = 0;
    HubWorkerHooks hooks;
    hooks.sleep = [&](std::chrono::seconds) { ++pauses; };
    run_hub_worker(worker_commands, worker_events, "token", port, hooks);
    int disconnected = 0;
    while (events.try_recv()) ++disconnected;
    EXPECT_EQ(disconnected, c.attempts) << c.queued.size();
    // Each failed attempt gives one HubDisconnected and one pause, so both counts must match.
    EXPECT_EQ(pauses, c.attempts) << c.queued.size();
  }
}

TEST(HubWorkerSchedule, AHubThatNeverAnswersTheHandshakeIsAFailedAttempt) {
  LoopbackSocket silent(true);
  ASSERT_NE(silent.port(), 0);
  auto [commands, worker_commands] = make_channel<HubCommand>();
  auto [worker_events, events] = make_channel<HubEvent>();
  std::vector<std::chrono::seconds> pauses;
  HubWorkerHooks hooks;
  // The kernel completes the TCP connection from the listen backlog, so connecting succeeds and
  // only this limit can end the wait for the upgrade answer. It must therefore cover the handshake
  // as well as the connection.
  hooks.connect_timeout = 300ms;
  hooks.sleep = [&](std::chrono::seconds pause) {
    pauses.push_back(pause);
    // Sent inside the first pause, so the worker stops before a second attempt and exactly one
    // pause of 1 s is recorded.
    commands.send(HubShutdown{});
  };
  run_hub_worker(worker_commands, worker_events, "token", silent.port(), hooks);
  EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{1s}));
  std::optional<HubEvent> event = events.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<HubDisconnected>(*event));
  EXPECT_FALSE(events.try_recv());
}

// The worker on its own thread against velmora-sim's hub. Its pauses are
// recorded and cut short; a test may act inside them, while the worker is
// between connections.
class HubWorkerAgainstSim : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'700'000'000'000;

  // The default token mixes characters that must be percent-encoded in the URL (/, + and =) with
  // one that must not (~). Derived fixtures pass other arguments to start a different scenario.
  explicit HubWorkerAgainstSim(std::vector<std::string> sim_args = {"--token", "tok/en+=~"})
      : sim(std::move(sim_args)) {
    std::tie(commands, worker_commands) = make_channel<HubCommand>();
    std::tie(worker_events, events) = make_channel<HubEvent>();
  }

  void SetUp() override { ASSERT_TRUE(sim.running()) << "velmora-sim did not start"; }

  // Also runs when a test stopped early at a failed ASSERT. The worker has to be joined before the
  // members go, since its sleep hook uses them and destroying a joinable std::thread terminates
  // the program. A test that never started the worker, or joined it itself, leaves nothing to do.
  void TearDown() override {
    if (worker.joinable()) {
      commands.send(HubShutdown{});
      worker.join();
    }
  }

  // The thread gets its own copy of the hooks, so the local may go out of scope here, but the
  // sleep hook still points at the fixture. A test that needs on_pause from the first attempt, or
  // a command already waiting, must set it up before this call.
  void start() {
    HubWorkerHooks hooks;
    hooks.now_ms = [] { return kNow; };
    hooks.sleep = [this](std::chrono::seconds pause) {
      std::function<void(int)> act;
      int index = 0;
      {
        // The mutex guards pauses and on_pause, which the test thread reads and sets while the
        // worker runs.
        std::lock_guard lock(mutex);
        // Taken before the push, so the first pause has index 0.
        index = static_cast<int>(pauses.size());
        pauses.push_back(pause);
        act = on_pause;
      }
      // Called on a copy and after the lock is released: the callback may make slow control
      // requests, and one that called recorded_pauses would deadlock if the mutex were still held.
      if (act) act(index);
      // Keeps a worker that goes wrong from spinning against the hub.
      std::this_thread::sleep_for(10ms);
    };
    worker = std::thread(run_hub_worker, worker_commands, worker_events, sim.token(),
                         sim.hub_port(), hooks);
  }

  std::vector<std::chrono::seconds> recorded_pauses() {
    std::lock_guard lock(mutex);
    return pauses;
  }

  // The next event, waiting for it with a generous deadline.
  HubEvent next_event() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::optional<HubEvent> event = events.try_recv()) return *event;
      std::this_thread::sleep_for(5ms);
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // here and a placeholder event returned. A caller expecting HubDisconnected would accept it,
    // but the test has already failed.
    ADD_FAILURE() << "no event from the hub worker";
    return HubDisconnected{};
  }

  // Waits, generously, until `done` holds; false when it never does.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // A null body is sent as an empty one. An answer that is not JSON becomes null, which has size 0
  // and iterates as an empty list, so hub_messages then returns nothing and polling callers simply
  // try again.
  Json hub(HttpMethod method, const std::string& what, const Json& body = nullptr) const {
    HttpResponse answer =
        sim.control(method, "_sim/hub/" + what, body.is_null() ? "" : body.dump());
    return parse_json(answer.body).value_or(Json(nullptr));
  }

  // The texts the hub received so far, oldest first, with their connections.
  std::vector<std::pair<int, std::string>> hub_messages() const {
    std::vector<std::pair<int, std::string>> messages;
    for (const Json& m : hub(HttpMethod::Get, "messages")) {
      messages.emplace_back(m["connection"].get<int>(), m["text"].get<std::string>());
    }
    return messages;
  }

  // Asks the hub and not the worker. It holds only with exactly one connection, so a leftover
  // second one counts as not ready.
  bool authenticated() const {
    const Json connections = hub(HttpMethod::Get, "connections");
    return connections.is_array() && connections.size() == 1 &&
           connections[0]["authenticated"] == true;
  }

  SimProcess sim;
  HubCommandSender commands;
  HubCommandReceiver worker_commands;
  HubEventSender worker_events;
  HubEventReceiver events;
  std::thread worker;
  std::mutex mutex;
  std::vector<std::chrono::seconds> pauses;
  // Runs on the worker's thread in each pause, with the pause's index.
  std::function<void(int)> on_pause;
};

TEST_F(HubWorkerAgainstSim, HandshakeCarriesNoExtraHeaderThenAuthThenCommandsInOrder) {
  start();
  ASSERT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  commands.send(HubRegister{"ffeeddccbb", "8056c2e21c000001"});
  commands.send(HubSend{"8056c2e21c000001", "a1b2c3d4e5", "ffeeddccbb", "hello \"there\"\n"});
  // Three texts from two commands: the worker sends the auth message by itself, ahead of them.
  ASSERT_TRUE(eventually([&] { return hub_messages().size() >= 3; }));
  const std::vector<std::pair<int, std::string>> expected{
      {1, R"({"token":"tok/en+=~","type":"auth"})"},
      {1, R"({"networkId":"8056c2e21c000001","peerId":"ffeeddccbb","type":"register"})"},
      {1,
       R"({"body":"hello \"there\"\n","networkId":"8056c2e21c000001","senderName":"ffeeddccbb","targetId":"a1b2c3d4e5","type":"chat_message"})"},
  };
  EXPECT_EQ(hub_messages(), expected);

  const Json handshakes = hub(HttpMethod::Get, "handshakes");
  ASSERT_EQ(handshakes.size(), 1u);
  // The token travels twice: percent-encoded here, and unchanged in the auth message above.
  EXPECT_EQ(handshakes[0]["target"], "/?auth=tok%2Fen%2B%3D~");
  EXPECT_EQ(handshakes[0]["status"], 101);
  const Json& headers = handshakes[0]["headers"];
  std::set<std::string> names;
  for (const auto& item : headers.items()) names.insert(item.key());
  // Compares the whole set, so an added header such as Origin or User-Agent fails the test just as
  // a missing one does.
  EXPECT_EQ(names, (std::set<std::string>{"Connection", "Host", "Sec-WebSocket-Key",
                                          "Sec-WebSocket-Version", "Upgrade"}));
  EXPECT_EQ(headers["Host"], "127.0.0.1:" + std::to_string(sim.hub_port()));
  EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
  EXPECT_EQ(headers["Sec-WebSocket-Key"].get<std::string>().size(), 24u);  // 16 bytes in Base64
  EXPECT_TRUE(recorded_pauses().empty());
}

TEST_F(HubWorkerAgainstSim, ChatMessagesFromTheHubArriveAndAnythingElseIsIgnored) {
  start();
  ASSERT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  // HubConnected does not tell whether the hub has read the auth message yet, so the test waits
  // for the hub's own view before pushing.
  ASSERT_TRUE(eventually([&] { return authenticated(); }));
  const Json pushes[] = {
      {{"text", "not json"}},
      {{"text", R"({"type":5,"body":"x"})"}},
      {{"message", {{"type", "register"}, {"body", "x"}}}},
      {{"text", std::string(1000, '[') + std::string(1000, ']')}},
      {{"message",
        {{"body", "hello"},
         {"networkId", "8056c2e21c000001"},
         {"senderId", "A1B2C3D4E5"},
         {"senderName", "Alice"},
         {"type", "chat_message"}}}},
      {{"message", {{"at", 42}, {"body", "again"}, {"type", "chat_message"}}}},
  };
  for (const Json& push : pushes) {
    // A count of 1 shows that the hub sent the text to the worker's connection, so one that causes
    // no event was dropped by the worker.
    ASSERT_EQ(hub(HttpMethod::Post, "push", push)["sent"], 1) << push.dump();
  }
  // Events keep the hub's order, so anything not ignored would come first.
  HubEvent first = next_event();
  ASSERT_TRUE(std::holds_alternative<ChatIncoming>(first));
  const ChatIncoming& hello = std::get<ChatIncoming>(first);
  EXPECT_EQ(hello.network_id, "8056c2e21c000001");
  EXPECT_EQ(hello.sender_id, "a1b2c3d4e5");
  EXPECT_EQ(hello.sender_name, "Alice");
  EXPECT_EQ(hello.body, "hello");
  // The pushed message had no "at", so it gets the time from the injected clock; the second one
  // keeps its own 42.
  EXPECT_EQ(hello.at_ms, kNow);
  HubEvent second = next_event();
  ASSERT_TRUE(std::holds_alternative<ChatIncoming>(second));
  EXPECT_EQ(std::get<ChatIncoming>(second).body, "again");
  EXPECT_EQ(std::get<ChatIncoming>(second).at_ms, 42);
}

TEST_F(HubWorkerAgainstSim, AfterTheHubClosesSendsTakenWhileDownFollowTheNextAuth) {
  start();
  ASSERT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  commands.send(HubRegister{"ffeeddccbb", "8056c2e21c000001"});
  // Both texts of the first connection, auth and registration, must have arrived before the close,
  // or they could be lost with it.
  ASSERT_TRUE(eventually([&] { return hub_messages().size() == 2; }));

  // The hub goes away and refuses upgrades until the worker's second pause.
  // In its first pause the window sends a message, registers and sends two
  // more; in the second the hub comes back.
  const auto send = [](const std::string& body) {
    return HubSend{"8056c2e21c000001", "a1b2c3d4e5", "ffeeddccbb", body};
  };
  {
    std::lock_guard lock(mutex);
    // The attempt after pause 0 takes "one" and is refused; the attempt after pause 1 takes the
    // registration and connects. "two" and "three" are still queued then, so the worker has to put
    // the registration before the send it already holds.
    on_pause = [this, send](int index) {
      if (index == 0) {
        commands.send(send("one"));
        commands.send(HubRegister{"ffeeddccbb", "8056c2e21c000001"});
        commands.send(send("two"));
      } else if (index == 1) {
        commands.send(send("three"));
        hub(HttpMethod::Post, "refuse", {{"ms", 0}});
      }
    };
  }
  // The refusal comes before the close, and on_pause before both: otherwise the worker could
  // reconnect at once, or enter its first pause with nothing to do there. The ten minutes only
  // need to outlast the test; a later request with 0 lifts the refusal.
  hub(HttpMethod::Post, "refuse", {{"ms", 600'000}});
  ASSERT_EQ(hub(HttpMethod::Post, "close")["closed"], 1);

  EXPECT_TRUE(std::holds_alternative<HubDisconnected>(next_event()));  // the hub closed
  EXPECT_TRUE(std::holds_alternative<HubDisconnected>(next_event()));  // the upgrade refused
  EXPECT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  EXPECT_EQ(recorded_pauses(), (std::vector<std::chrono::seconds>{1s, 2s}));

  // Seven is 2 texts from the first connection plus 5 from the next. The result is not asserted,
  // so that on a timeout the comparison below still shows which texts arrived.
  eventually([&] { return hub_messages().size() >= 7; });
  std::vector<std::string> second_connection;
  for (const auto& [connection, text] : hub_messages()) {
    if (connection != 1) second_connection.push_back(text);
  }
  // The sends follow the registration taken while the hub was down, so that
  // the hub knows whom they are from.
  const auto chat = [](const std::string& body) {
    return R"({"body":")" + body +
           R"(","networkId":"8056c2e21c000001","senderName":"ffeeddccbb","targetId":"a1b2c3d4e5","type":"chat_message"})";
  };
  EXPECT_EQ(second_connection,
            (std::vector<std::string>{
                R"({"token":"tok/en+=~","type":"auth"})",
                R"({"networkId":"8056c2e21c000001","peerId":"ffeeddccbb","type":"register"})",
                chat("one"), chat("two"), chat("three")}));
  for (const Json& routed : hub(HttpMethod::Get, "routed")) {
    EXPECT_EQ(routed["senderId"], "ffeeddccbb") << routed.dump();
  }
  std::vector<int> statuses;
  for (const Json& h : hub(HttpMethod::Get, "handshakes"))
    statuses.push_back(h["status"].get<int>());
  // 101 is an accepted upgrade and 503 the refused one, so there was exactly one failed attempt
  // between the two connections.
  EXPECT_EQ(statuses, (std::vector<int>{101, 503, 101}));
}

TEST_F(HubWorkerAgainstSim, SendsKeptBeforeAnyRegistrationWaitForTheFirstOne) {
  const auto send = [](const std::string& body) {
    return HubSend{"8056c2e21c000001", "a1b2c3d4e5", "ffeeddccbb", body};
  };
  // The hub refuses the first attempt, which takes the send; the second
  // attempt connects.
  hub(HttpMethod::Post, "refuse", {{"ms", 600'000}});
  {
    std::lock_guard lock(mutex);
    // Lifts the refusal in the first pause, so the second attempt gets through.
    on_pause = [this](int) { hub(HttpMethod::Post, "refuse", {{"ms", 0}}); };
  }
  // Queued before the start, so that the first attempt, which is bound to fail, is the one that
  // takes it.
  commands.send(send("early"));
  start();
  EXPECT_TRUE(std::holds_alternative<HubDisconnected>(next_event()));
  EXPECT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  // Reaches a connected worker that has not registered yet. It must be held behind "early" and not
  // sent straight away, or the hub would get it first and without a known sender.
  commands.send(send("queued behind it"));
  commands.send(HubRegister{"ffeeddccbb", "8056c2e21c000001"});
  commands.send(send("later"));
  ASSERT_TRUE(eventually([&] { return hub_messages().size() >= 5; }));
  std::vector<std::string> bodies;
  for (const Json& routed : hub(HttpMethod::Get, "routed")) {
    EXPECT_EQ(routed["senderId"], "ffeeddccbb") << routed.dump();
    bodies.push_back(routed["body"].get<std::string>());
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"early", "queued behind it", "later"}));
  // Index 0 is the auth message, so the registration comes directly after it and ahead of all
  // three sends.
  EXPECT_EQ(hub_messages()[1].second,
            R"({"networkId":"8056c2e21c000001","peerId":"ffeeddccbb","type":"register"})");
}

TEST_F(HubWorkerAgainstSim, ShutdownEndsTheWorkerAndDropsTheConnection) {
  start();
  ASSERT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  ASSERT_TRUE(eventually([&] { return authenticated(); }));
  commands.send(HubShutdown{});
  // Returns only if the shutdown also ends a worker with an open connection. TearDown then finds
  // the thread no longer joinable and skips its own shutdown.
  worker.join();
  // The hub notices the dropped connection in its own time, hence the polling.
  EXPECT_TRUE(eventually([&] { return hub(HttpMethod::Get, "connections").empty(); }));
  // A requested shutdown is not reported as HubDisconnected; that event is for connections lost or
  // refused.
  EXPECT_FALSE(events.try_recv());
}

class HubWorkerAgainstDemoHub : public HubWorkerAgainstSim {
 protected:
  HubWorkerAgainstDemoHub() : HubWorkerAgainstSim({"--scenario", "demo"}) {}
};

TEST_F(HubWorkerAgainstDemoHub, AMessageToTheDemoContactIsAnswered) {
  start();
  ASSERT_TRUE(std::holds_alternative<HubConnected>(next_event()));
  commands.send(HubRegister{"ffeeddccbb", "8056c2e21c000001"});
  commands.send(HubSend{"8056c2e21c000001", "a1b2c3d4e5", "me", "Ça va?"});
  // The reply is the very next event after HubConnected, so neither the registration nor the
  // worker's own message is echoed back as an event.
  HubEvent answer = next_event();
  ASSERT_TRUE(std::holds_alternative<ChatIncoming>(answer));
  const ChatIncoming& reply = std::get<ChatIncoming>(answer);
  EXPECT_EQ(reply.network_id, "8056c2e21c000001");
  EXPECT_EQ(reply.sender_id, "a1b2c3d4e5");
  EXPECT_EQ(reply.sender_name, "Alice");
  EXPECT_EQ(reply.body, "Got it: Ça va?");
  // The reply carries its own "at"; without one the worker would have filled in kNow.
  EXPECT_NE(reply.at_ms, kNow);  // the hub's own time
}

}  // namespace
}  // namespace velmora
