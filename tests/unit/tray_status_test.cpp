// The state the tray's icon and title show, decided from a snapshot.
#include "core/tray/tray_status.h"

#include <gtest/gtest.h>

#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::make_snapshot;

const char* name_of(TrayState state) {
  switch (state) {
    case TrayState::Normal:
      return "normal";
    case TrayState::Attention:
      return "attention";
    case TrayState::Offline:
      return "offline";
  }
  return "?";
}

TEST(TrayStatus, StateAndTitleFollowTheClientsState) {
  struct Case {
    const char* results;
    bool reachable;
    const char* state;
    const char* title;
  };
  const Case cases[] = {
      // Not reachable (no token yet, a rejected token, no answer): offline,
      // whatever the last answers said.
      {R"({"network":[{"id":"a","status":"ACCESS_DENIED"}]})", false, "offline",
       "Velmora: service not reachable"},
      {R"({})", false, "offline", "Velmora: service not reachable"},
      // The service itself says it is offline; a non-boolean does not count.
      {R"({"status":{"online":false},"network":[{"id":"a","status":"OK"}]})", true, "offline",
       "Velmora: service not reachable"},
      {R"({"status":{"online":"false"},"network":[{"id":"a","status":"OK"}]})", true, "normal",
       "Velmora: online, 1 network"},
      {R"({"status":{"online":true}})", true, "normal", "Velmora: online, 0 networks"},
      // Every state that needs the user, alone.
      {R"({"network":[{"id":"a","status":"AUTHENTICATION_REQUIRED"}]})", true, "attention",
       "Velmora: 1 network needs attention"},
      {R"({"network":[{"id":"a","status":"ACCESS_DENIED"}]})", true, "attention",
       "Velmora: 1 network needs attention"},
      {R"({"network":[{"id":"a","status":"NOT_FOUND"}]})", true, "attention",
       "Velmora: 1 network needs attention"},
      {R"({"network":[{"id":"a","status":"PORT_ERROR"}]})", true, "attention",
       "Velmora: 1 network needs attention"},
      {R"({"network":[{"id":"a","status":"CLIENT_TOO_OLD"}]})", true, "attention",
       "Velmora: 1 network needs attention"},
      // Others, a missing or ill-typed status, a lower-case one: normal.
      {R"({"network":[{"id":"a","status":"OK"},{"id":"b","status":"REQUESTING_CONFIGURATION"},
          {"id":"c"},{"id":"d","status":7},{"id":"e","status":"access_denied"}]})",
       true, "normal", "Velmora: online, 5 networks"},
      // Only joined networks count: elements without a string "id" do not.
      {R"({"network":[{"id":"a","status":"OK"},{"id":"b","status":"NOT_FOUND"},
          {"id":"c","status":"PORT_ERROR"},{"status":"ACCESS_DENIED"},
          {"id":5,"status":"ACCESS_DENIED"},"ACCESS_DENIED",null]})",
       true, "attention", "Velmora: 2 networks need attention"},
      {R"({"network":{"id":"a","status":"ACCESS_DENIED"}})", true, "normal",
       "Velmora: online, 0 networks"},
  };
  for (const Case& c : cases) {
    const TrayStatusInput input = read_tray_status(make_snapshot(c.results, c.reachable));
    EXPECT_STREQ(name_of(tray_state(input)), c.state) << c.results;
    EXPECT_EQ(tray_title(input), c.title) << c.results;
  }
}

TEST(TrayStatus, ATokenKnownButNoAnswerYetIsOffline) {
  testing::WorkerFixture f(R"({"network":[{"id":"a","status":"OK"}]})");
  f.client().online = false;
  EXPECT_EQ(tray_state(read_tray_status(*f.worker.snapshot())), TrayState::Offline);
  f.client().auth_token.clear();
  f.client().online = true;
  EXPECT_EQ(tray_state(read_tray_status(*f.worker.snapshot())), TrayState::Offline);
}

TEST(TrayStatus, AnAnswerThatCouldNotBeReadIsNoZeroNetworks) {
  // Until a good answer came: offline, and the title says why. Unreachable
  // or without a token, the title says that instead.
  testing::WorkerFixture f(R"({"status":{"online":true}})");
  f.client().unread_paths.insert("network");
  TrayStatusInput input = read_tray_status(*f.worker.snapshot());
  EXPECT_EQ(tray_state(input), TrayState::Offline);
  EXPECT_EQ(tray_title(input), "Velmora: the service's answer could not be read");
  f.client().online = false;
  input = read_tray_status(*f.worker.snapshot());
  EXPECT_EQ(tray_title(input), "Velmora: service not reachable");
}

// Without a token the title says what the tray waits for: the user's
// permission while a dialog asks, an agent is awaited or asking stopped;
// otherwise the service. The icon stays the offline one.
TEST(TrayStatus, TheTitleSaysWhenTheTokenIsAwaited) {
  constexpr const char* kAwaited = "Velmora: waiting for permission to read the service's token";
  constexpr const char* kUnreachable = "Velmora: service not reachable";
  const SteadyTime t0{};
  struct Case {
    const char* what;
    bool escalating;
    EscalationOutcome recorded;
    const char* title;
  } cases[] = {
      {"nothing asked", false, EscalationOutcome::NotRun, kUnreachable},
      {"a dialog asking", true, EscalationOutcome::NotRun, kAwaited},
      {"waiting for an agent", false, EscalationOutcome::NoAgent, kAwaited},
      {"dismissed", false, EscalationOutcome::Declined, kAwaited},
      {"refused", false, EscalationOutcome::NotAuthorized, kAwaited},
      {"copy failed", false, EscalationOutcome::CopyFailed, kAwaited},
  };
  for (const Case& c : cases) {
    testing::WorkerFixture f("{}", false);
    f.client().escalating = c.escalating;
    f.client().escalation.record(c.recorded, t0);
    const TrayStatusInput input = read_tray_status(*f.worker.snapshot());
    EXPECT_EQ(tray_state(input), TrayState::Offline) << c.what;
    EXPECT_EQ(tray_title(input), c.title) << c.what;
  }
}

}  // namespace
}  // namespace velmora
