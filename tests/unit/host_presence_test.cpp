/*
 * Feeds HostPresence made-up time points instead of reading a clock, so waits of many seconds are
 * tested without sleeping. The table-driven test replays timelines through a helper that builds a
 * new HostPresence for each case, so no state passes between cases. The other tests check the time
 * of the next check directly, and the notice text for the remedies.
 */
#include "core/tray/host_presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = HostPresence::Clock;

// A timeline of watch reports ("+" a host is seen, "-" it is gone) at given
// seconds after the start, with the seconds at which the notice is asked
// for; returns the seconds at which it was given.
struct Event {
  int at_s;
  char what;  // '+', '-', or '?' (ask)
};

std::vector<int> notices(const std::vector<Event>& events) {
  const Clock::time_point start{};
  // The first wait runs from this time point, not from the first report: with no host at all, the
  // notice is due at 15 s.
  HostPresence presence(start);
  std::vector<int> said;
  for (const Event& e : events) {
    const auto now = start + std::chrono::seconds(e.at_s);
    if (e.what == '?') {
      // Asking changes state: a true answer uses the notice up, so later asks get false until a
      // host has come and gone again.
      if (presence.take_notice(now)) said.push_back(e.at_s);
    } else {
      // Any character other than '+' counts as a loss here.
      presence.hosted(e.what == '+', now);
    }
  }
  return said;
}

TEST(HostPresence, SaysItOnceAfterTheGraceTimeAndAgainOnlyAfterAHostCameAndWent) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<int> said;
  };
  // In the case that is said twice, the loss at 30 s starts a new wait, so 44 s is too early and
  // 45 s gives the notice.
  const std::vector<Case> cases = {
      {"nobody ever: once, at the end of the grace time, never repeated",
       {{5, '?'}, {14, '?'}, {15, '?'}, {16, '?'}, {60, '?'}, {75, '?'}},
       {15}},
      {"a panel that comes within the grace time: nothing",
       {{5, '?'}, {10, '+'}, {15, '?'}, {100, '?'}},
       {}},
      {"a panel that comes late: said once before it, nothing after",
       {{20, '?'}, {30, '+'}, {40, '?'}, {200, '?'}},
       {20}},
      {"a host lost: the wait starts again from the loss",
       {{3, '+'}, {50, '-'}, {60, '?'}, {64, '?'}, {65, '?'}, {90, '?'}},
       {65}},
      {"lost, said, back, lost again: said again",
       {{17, '?'}, {20, '+'}, {30, '-'}, {44, '?'}, {45, '?'}, {50, '?'}},
       {17, 45}},
      {"a host that flickers away for less than the grace time: nothing",
       {{2, '+'}, {30, '-'}, {35, '+'}, {60, '?'}, {100, '?'}},
       {}},
      {"a repeated report changes nothing: no restart of the wait",
       {{1, '-'}, {10, '-'}, {15, '?'}},
       {15}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notices(c.events), c.said) << c.name;
  }
}

TEST(HostPresence, NextCheckIsTheEndOfTheWaitWhileThereIsOne) {
  const Clock::time_point start{};
  HostPresence presence(start);
  EXPECT_EQ(presence.next_check(), start + 15s);
  presence.hosted(true, start + 4s);
  EXPECT_EQ(presence.next_check(), std::nullopt);
  presence.hosted(false, start + 40s);
  EXPECT_EQ(presence.next_check(), start + 55s);
  // The early ask must leave the wait untouched, or the ask one second later would fail.
  EXPECT_FALSE(presence.take_notice(start + 54s));
  EXPECT_TRUE(presence.take_notice(start + 55s));
  EXPECT_EQ(presence.next_check(), std::nullopt);
}

TEST(HostPresence, EachRemedyIsNamedInTheNotice) {
  // Only a key phrase is matched, so the rest of the wording can change freely.
  EXPECT_NE(no_host_notice_body(HostRemedy::TurnOnGnomeExtension).find("AppIndicator extension"),
            std::string::npos);
  EXPECT_NE(no_host_notice_body(HostRemedy::InstallGnomeExtension)
                .find("gnome-shell-extension-appindicator"),
            std::string::npos);
  EXPECT_NE(no_host_notice_body(HostRemedy::DesktopNeedsTray).find("StatusNotifierItem host"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
