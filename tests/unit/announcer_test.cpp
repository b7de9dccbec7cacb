// What the tray announces as the service's state changes and time passes:
// never because the loop turned, one warning per login however the service
// lists it, one notification for many, and a flapping service that calms
// down. Both clocks are the test's.
#include "core/tray/announcer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/desktop/notify.h"
#include "core/service/escalation_retry.h"
#include "core/tray/token_permission.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::make_snapshot;

constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
constexpr std::int64_t kWall = 1'800'000'000'000;  // 2027-01-15

LoginExpiry login(std::string id, std::int64_t expiry_ms, std::string name = "") {
  return {std::move(id), std::move(name), "OK", expiry_ms, "https://login.example.com/"};
}

std::vector<std::string> bodies(const std::vector<Notice>& notices) {
  std::vector<std::string> out;
  for (const Notice& n : notices) out.push_back(n.body);
  return out;
}

// Drives an announcer as the tray loop does: a state read now and then, and
// turns in between (a turn every 10 ms of both clocks).
struct Turns {
  Announcer announcer;
  std::int64_t wall = kWall;
  std::int64_t monotonic = 0;
  std::vector<Notice> raised;

  void turns(int count) {
    for (int i = 0; i < count; ++i) {
      wall += 10;
      monotonic += 10;
      for (Notice& n : announcer.take_due(wall, monotonic)) raised.push_back(std::move(n));
    }
  }
  void read(bool answering, std::vector<LoginExpiry> logins) {
    announcer.observe(answering, std::move(logins));
    turns(1);
  }
};

TEST(Announcer, ATurnWithoutANewStateOrADueTimeAnnouncesNothing) {
  Turns t;
  // Two entries of one ID (a rename in progress), five and six hours away.
  const std::vector<LoginExpiry> logins = {login("n1", kWall + 5 * kHourMs, "office"),
                                           login("n1", kWall + 6 * kHourMs, "office-new")};
  t.read(true, logins);
  ASSERT_EQ(t.raised.size(), 1u);
  EXPECT_NE(t.raised[0].body.find("office expires in less than 24 hours"), std::string::npos)
      << t.raised[0].body;
  EXPECT_EQ(t.raised[0].url, "https://login.example.com/");

  // Thousands of turns (the replies and signals of the tray's own
  // notifications) with the same state, and the same state read again and
  // again, with the entries in either order: nothing new.
  t.turns(5000);
  for (int i = 0; i < 100; ++i) {
    t.read(true, i % 2 ? logins : std::vector<LoginExpiry>{logins[1], logins[0]});
    t.turns(10);
  }
  EXPECT_EQ(t.raised.size(), 1u);
  // The next look is when the hour warning falls due, or sooner.
  ASSERT_TRUE(t.announcer.next_look().has_value());
  EXPECT_LE(*t.announcer.next_look() - t.monotonic, 15 * kMinuteMs);
}

TEST(Announcer, LoginsAndThePermissionNoticeAreDecidedOnceFromTheSnapshots) {
  // Single-sign-on logins: once per network, however often a snapshot shows
  // it, and an ID listed twice is one network; only a web page is offered.
  Turns t;
  ServiceSnapshot state = make_snapshot(R"({"network":[
      {"id":"a","ssoEnabled":true,"authenticationURL":"https://a","status":"AUTHENTICATION_REQUIRED"},
      {"id":"a","ssoEnabled":true,"authenticationURL":"https://a2","status":"AUTHENTICATION_REQUIRED"},
      {"id":"b","ssoEnabled":true,"authenticationURL":"file:///b","status":"AUTHENTICATION_REQUIRED"}]})");
  for (int i = 0; i < 100; ++i) {
    t.announcer.observe(state);
    t.turns(1);
  }
  ASSERT_EQ(bodies(t.raised),
            (std::vector<std::string>{sso_notification_body("a"), sso_notification_body("b")}));
  EXPECT_EQ(t.raised[0].url, "https://a");
  EXPECT_EQ(t.raised[1].url, "");

  // Seen in status "OK" re-arms a network, but not in a state that is not
  // reachable (its networks are the last answer's, not shown).
  const ServiceSnapshot needing = state;
  ServiceSnapshot authenticated = make_snapshot(R"({"network":[{"id":"a","status":"OK"}]})");
  authenticated.reachable = false;
  t.announcer.observe(authenticated);
  t.announcer.observe(needing);
  t.turns(1);
  EXPECT_EQ(t.raised.size(), 2u);
  authenticated.reachable = true;
  t.announcer.observe(authenticated);
  t.announcer.observe(needing);
  t.turns(1);
  EXPECT_EQ(bodies(t.raised).back(), sso_notification_body("a"));
  EXPECT_EQ(t.raised.size(), 3u);

  // The permission notice: once per notice the worker numbered, the latest
  // when the loop skipped a snapshot, never again from a later one.
  t.raised.clear();
  EXPECT_TRUE(t.announcer.take_token_found());  // the states above had one
  ServiceSnapshot waiting = make_snapshot("{}", false);
  waiting.permission_notice = EscalationNotice{EscalationOutcome::NotAuthorized, "", false};
  waiting.permission_notice_number = 2;
  for (int i = 0; i < 3; ++i) {
    t.announcer.observe(waiting);
    t.turns(1);
  }
  ASSERT_EQ(t.raised.size(), 1u);
  EXPECT_EQ(t.raised[0].body, token_permission_body(*waiting.permission_notice));
  EXPECT_TRUE(t.raised[0].permission.has_value());
  EXPECT_FALSE(t.announcer.take_token_found());
  // A token found: once, when it comes.
  t.announcer.observe(make_snapshot("{}"));
  EXPECT_TRUE(t.announcer.take_token_found());
  t.announcer.observe(make_snapshot("{}"));
  EXPECT_FALSE(t.announcer.take_token_found());
}

TEST(Announcer, AnExpiryThatMovesByLessThanAnHourIsTheSameLogin) {
  Turns t;
  // The service recomputes the expiry at every answer: a few seconds later
  // or earlier each time, for a minute of polls every 2.5 s.
  for (int poll = 0; poll < 24; ++poll) {
    const std::int64_t jitter = (poll % 3 - 1) * 3 * kSecondMs + poll * kSecondMs;
    t.read(true, {login("n1", kWall + 5 * kHourMs + jitter)});
    t.turns(250);
  }
  EXPECT_EQ(t.raised.size(), 1u);

  // Renewed: an hour or more later than the expiry warned about.
  t.read(true, {login("n1", kWall + 6 * kHourMs + 30 * kSecondMs)});
  EXPECT_EQ(t.raised.size(), 2u);
  // An expiry moved earlier is the same login (its hour warning comes when
  // less than an hour of it remains).
  t.read(true, {login("n1", kWall + 2 * kHourMs)});
  EXPECT_EQ(t.raised.size(), 2u);
}

TEST(Announcer, ManyNetworksDueAtOnceGetOneNotification) {
  // (networks due together, notifications raised, with actions)
  struct Case {
    int networks;
    std::size_t raised;
    std::size_t with_action;
  };
  for (const Case c : {Case{1, 1, 1}, Case{3, 3, 3}, Case{4, 1, 0}, Case{200, 1, 0}}) {
    Turns t;
    std::vector<LoginExpiry> logins;
    for (int i = 0; i < c.networks; ++i) {
      char id[17];
      std::snprintf(id, sizeof id, "%016x", i);
      logins.push_back(login(id, kWall + 2 * kHourMs + i * kMinuteMs, "net-" + std::to_string(i)));
    }
    t.read(true, logins);
    t.turns(100);
    ASSERT_EQ(t.raised.size(), c.raised) << c.networks;
    std::size_t with_action = 0;
    for (const Notice& n : t.raised) with_action += n.url.empty() ? 0 : 1;
    EXPECT_EQ(with_action, c.with_action) << c.networks;
    if (c.networks == 200) {
      EXPECT_EQ(t.raised[0].body,
                "The logins to 200 Velmora networks expire in less than 24 hours, among them "
                "net-0, net-1, net-2.");
    }
  }
}

TEST(Announcer, AFlappingServiceIsAnnouncedOncePerFiveMinutes) {
  // Answers for 40 s, silent for 35 s, polled every 2.5 s for 5 minutes.
  Turns t;
  for (std::int64_t at = 0; at < 5 * kMinuteMs; at += 2500) {
    const bool answering = at % (75 * kSecondMs) < 40 * kSecondMs;
    t.read(answering, {});
    t.turns(249);
  }
  EXPECT_EQ(bodies(t.raised), (std::vector<std::string>{service_lost_body(), service_back_body()}));
}

// After a resume or a clock change the wall clock is ahead of where the
// monotonic one says: the announcer looks again at once, not at its next
// look (up to 15 minutes later, too late for a login with less left).
TEST(Announcer, AWallClockJumpMakesItLookAgainAtOnce) {
  struct Case {
    const char* what;
    std::int64_t wall_step_ms;
    std::int64_t monotonic_step_ms;
    bool warned;
  } cases[] = {
      {"a resume: +6 h on the wall, 1 s on the monotonic clock", 6 * kHourMs, kSecondMs, true},
      {"the clock set ahead while awake", 5 * kHourMs + 20 * kMinuteMs, 3 * kSecondMs, true},
      {"no jump: both move by a second", kSecondMs, kSecondMs, false},
      {"a drift within the tolerance", kSecondMs + kClockJumpMs, kSecondMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Announcer announcer;
    // A login that ends in 6 h 10 min: the day warning now, the hour
    // warning at 5 h 10 min.
    const std::int64_t expiry = kWall + 6 * kHourMs + 10 * kMinuteMs;
    announcer.observe(true, {login("n1", expiry, "office")});
    EXPECT_EQ(announcer.take_due(kWall, 0).size(), 1u);
    ASSERT_TRUE(announcer.next_look().has_value());
    ASSERT_GT(*announcer.next_look(), c.monotonic_step_ms);
    const auto after = announcer.take_due(kWall + c.wall_step_ms, c.monotonic_step_ms);
    EXPECT_EQ(after.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_NE(after[0].body.find("office expires in less than"), std::string::npos)
          << after[0].body;
      EXPECT_EQ(after[0].expiry_ms, expiry);  // it holds until then
    }
  }
}

// A lost notice falls due on an old failed poll: the announcer asks for a
// fresh one and decides on it.
TEST(Announcer, AnOutageNoticeWaitsForAFreshPoll) {
  Announcer announcer;
  announcer.observe(true, {}, 0);
  announcer.take_due(kWall, 0);
  announcer.observe(false, {}, 1000);
  announcer.take_due(kWall + 1000, 1000);
  EXPECT_EQ(announcer.next_look(), 31000);
  EXPECT_TRUE(announcer.take_due(kWall + 31000, 31000).empty());
  EXPECT_TRUE(announcer.wants_fresh_poll());
  EXPECT_EQ(announcer.next_look(), std::nullopt);
  announcer.observe(false, {}, 31100);
  const auto notices = announcer.take_due(kWall + 31200, 31200);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].outage, OutageNotice::Lost);
  EXPECT_FALSE(announcer.wants_fresh_poll());
}

}  // namespace
}  // namespace velmora
