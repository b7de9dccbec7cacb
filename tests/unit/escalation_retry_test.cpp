// When the tray asks again for the right to read the service's token: the
// schedule that waits for an authentication agent, the gate that stops after
// the user's no, and a client whose stand-in pkexec answers as the real one
// does (127 without an agent, 126 when dismissed) under an injected clock.
#include "core/service/escalation_retry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/service/service_client.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using std::chrono::seconds;
using testing::TempDir;

int exited(int status) {
  return status << 8;  // a wait status for a normal exit with `status`
}

TEST(EscalationRetry, OnlyPkexecsAgentAndRefusalStatusesAreRead) {
  struct Case {
    const char* program;
    std::optional<int> status;
    EscalationOutcome outcome;
  } cases[] = {
      {"pkexec", exited(127), EscalationOutcome::NoAgent},
      {"pkexec", exited(126), EscalationOutcome::Declined},
      {"pkexec", exited(0), EscalationOutcome::Finished},
      {"pkexec", exited(1), EscalationOutcome::Finished},
      {"pkexec", SIGKILL, EscalationOutcome::Finished},  // killed, not an answer
      {"pkexec", std::nullopt, EscalationOutcome::Finished},
      {"sudo", exited(127), EscalationOutcome::Finished},
      {"sudo", exited(126), EscalationOutcome::Finished},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_escalation(c.program, c.status), c.outcome)
        << c.program << " " << c.status.value_or(-1);
  }
}

TEST(EscalationRetry, AgentScheduleThenEveryMinuteForTenMinutes) {
  // Delays after each failure, with the time waited so far added up.
  std::vector<long> delays;
  seconds waited(0);
  for (std::size_t failures = 1;; ++failures) {
    const auto delay = agent_retry_delay(failures, waited);
    if (!delay) break;
    delays.push_back(delay->count());
    waited += *delay;
  }
  const std::vector<long> expected{2, 5, 10, 20, 30, 60, 60, 60, 60, 60, 60, 60, 60};
  EXPECT_EQ(delays, expected);
  EXPECT_LE(waited, kAgentWaitWindow);
}

TEST(EscalationRetry, GateWaitsForTheAgentStopsAtNoAndOpensOnAskAgain) {
  const SteadyTime t0{};
  EscalationGate gate(t0);
  EXPECT_TRUE(gate.may_ask(t0));

  gate.record(EscalationOutcome::NoAgent, t0);
  EXPECT_FALSE(gate.may_ask(t0 + seconds(1)));
  EXPECT_TRUE(gate.may_ask(t0 + seconds(2)));
  gate.record(EscalationOutcome::NoAgent, t0 + seconds(2));
  EXPECT_FALSE(gate.may_ask(t0 + seconds(6)));
  EXPECT_TRUE(gate.may_ask(t0 + seconds(7)));
  EXPECT_FALSE(gate.take_notice()) << "waiting for the agent is silent";

  gate.record(EscalationOutcome::Declined, t0 + seconds(8));
  EXPECT_EQ(gate.state(), EscalationGate::State::Stopped);
  EXPECT_FALSE(gate.may_ask(t0 + seconds(3600)));
  EXPECT_TRUE(gate.take_notice());
  EXPECT_FALSE(gate.take_notice()) << "one notice per stop";

  gate.ask_again(t0 + seconds(3600));
  EXPECT_TRUE(gate.may_ask(t0 + seconds(3600)));
  // After asking again a missing agent is waited for anew, from 2 s.
  gate.record(EscalationOutcome::NoAgent, t0 + seconds(3600));
  EXPECT_TRUE(gate.may_ask(t0 + seconds(3602)));

  gate.record(EscalationOutcome::Finished, t0 + seconds(3602));
  EXPECT_EQ(gate.state(), EscalationGate::State::Free);
  EXPECT_FALSE(gate.take_notice());
}

TEST(EscalationRetry, NoAgentForTheWholeWindowStopsWithANotice) {
  const SteadyTime t0{};
  EscalationGate gate(t0);
  SteadyTime now = t0;
  int attempts = 0;
  while (gate.state() != EscalationGate::State::Stopped && attempts < 100) {
    while (!gate.may_ask(now)) now += seconds(1);
    gate.record(EscalationOutcome::NoAgent, now);
    ++attempts;
  }
  EXPECT_EQ(attempts, 14);  // the first try and the 13 of the schedule
  EXPECT_LE(now - t0, kAgentWaitWindow);
  EXPECT_TRUE(gate.take_notice());
}

// A client with no token anywhere, a stand-in pkexec that ends with the
// statuses listed in `statuses` (one a line, one per run, the last one
// repeated) and counts its runs, no terminal, and a clock the test moves.
class EscalatingClient : public ::testing::Test {
 protected:
  TempDir service, home, bin;
  SteadyTime now{};
  std::optional<testing::ScopedEnv> path;

  void SetUp() override {
    // The stand-in comes first; the shell tools it uses after it.
    path.emplace("PATH", bin.path() + ":/usr/bin:/bin");
    bin.write("pkexec",
              "#!/bin/sh\n"
              "echo run >> \"" +
                  bin.file("runs") +
                  "\"\n"
                  "n=$(wc -l < \"" +
                  bin.file("runs") +
                  "\")\n"
                  "s=$(sed -n \"${n}p\" \"" +
                  bin.file("statuses") +
                  "\")\n"
                  "[ -n \"$s\" ] || s=$(tail -n 1 \"" +
                  bin.file("statuses") +
                  "\")\n"
                  "if [ \"$s\" = copy ]; then printf tok > \"$3/.velMoraAuthToken\"; exit 0; fi\n"
                  "exit $s\n");
    std::filesystem::permissions(bin.file("pkexec"), std::filesystem::perms::owner_all);
  }

  ServiceClient make_client() {
    ServiceClient::Options options;
    options.discovery.service_home = service.path();
    options.discovery.executable = "/usr/bin/velmora-ui";
    options.discovery.terminal = false;
    options.home = [this] { return std::optional<std::string>(home.path()); };
    options.now = [this] { return now; };
    return ServiceClient({"status", "network"}, options);
  }

  int runs() const {
    const std::string text = bin.read("runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(EscalatingClient, NoAgentIsRetriedOnScheduleWithoutSpendingTheBudget) {
  bin.write("statuses", "127\n127\ncopy\n");
  ServiceClient client = make_client();
  client.sync_client_config();
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(client.retries_left, 2);

  // The worker configures every tick; none of these ask before 2 s.
  for (int ms = 250; ms < 2000; ms += 250) {
    now = SteadyTime{} + std::chrono::milliseconds(ms);
    client.sync_client_config();
  }
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(client.retries_left, 2);

  now = SteadyTime{} + seconds(2);
  client.sync_client_config();
  EXPECT_EQ(runs(), 2);
  now = SteadyTime{} + seconds(7);
  client.sync_client_config();
  EXPECT_EQ(runs(), 3);
  EXPECT_TRUE(client.configured());
  EXPECT_EQ(client.auth_token, "tok");
  // The one successful escalation spent one retry, as the first one always did.
  EXPECT_EQ(client.retries_left, 1);
  EXPECT_FALSE(client.escalation.take_notice());
}

TEST_F(EscalatingClient, DismissedStopsAskingUntilAskedAgain) {
  bin.write("statuses", "126\ncopy\n");
  ServiceClient client = make_client();
  client.changed->store(false);
  client.sync_client_config();
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(client.changed->load()) << "the tray's loop must see the notice";
  EXPECT_TRUE(client.escalation.take_notice());
  for (int s = 1; s < 30; ++s) {
    now = SteadyTime{} + seconds(s);
    client.sync_client_config();
  }
  EXPECT_EQ(runs(), 1) << "a no is not asked again by the tray itself";
  EXPECT_EQ(client.retries_left, 2);

  client.escalation.ask_again(now);
  client.sync_client_config();
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(client.auth_token, "tok");
}

}  // namespace
}  // namespace velmora
