// Service lost and back notices over sequences of answers, with the clock
// given by the test.
#include "core/tray/service_outage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// The cases differ in their observations alone, so a failure points at one rule of when a notice
// is raised. The times are invented seconds and no real clock runs, which lets ten minutes pass at
// once.
TEST(ServiceOutage, NoticesOncePerOutageOfThirtySecondsAfterAnAnswerAndCalmsDown) {
  // Each sequence: (seconds, answering) observations; the notices raised.
  struct Case {
    const char* what;
    std::vector<std::pair<double, bool>> observations;
    const char* notices;
  };
  // The long cases turn on which wait ends later. With "back" at 32 s, five minutes end at 332 s;
  // a silence from 40 s has its 30 s by 70 s but stays quiet until 332 s. A silence from 400 s
  // starts after 332 s, so its own 30 s decide: 430 s.
  const Case cases[] = {
      {"never answered since start-up", {{0, false}, {31, false}, {120, false}}, ""},
      {"answered, then a gap under 30 s", {{0, true}, {1, false}, {30.9, false}, {31, true}}, ""},
      {"answered, then 30 s without", {{0, true}, {1, false}, {31, false}}, "lost "},
      {"lost once per outage",
       {{0, true}, {1, false}, {31, false}, {60, false}, {600, false}},
       "lost "},
      {"back once after the notice",
       {{0, true}, {1, false}, {40, false}, {41, true}, {42, true}},
       "lost back "},
      {"a short gap says nothing, a later long one does",
       {{0, true}, {1, false}, {10, true}, {20, false}, {49, false}, {50, false}},
       "lost "},
      {"a second outage soon after a pair is not announced, nor its end",
       {{0, true}, {1, false}, {31, false}, {32, true}, {40, false}, {70, false}, {71, true}},
       "lost back "},
      {"a second outage waits for five minutes after the last pair",
       {{0, true},
        {1, false},
        {31, false},
        {32, true},
        {40, false},
        {331, false},
        {332, false},
        {333, true}},
       "lost back lost back "},
      {"and for 30 s of silence again",
       {{0, true}, {1, false}, {31, false}, {32, true}, {400, false}, {429, false}, {430, false}},
       "lost back lost "},
      {"first answer late", {{0, false}, {50, true}, {51, false}, {81, false}}, "lost "},
  };
  for (const Case& c : cases) {
    // A new object for each case, because answers and notices seen earlier change what is raised
    // later.
    ServiceOutage outage;
    std::string notices;
    for (const auto& [seconds, answering] : c.observations) {
      // Seconds become whole milliseconds: silence from 1 s is due at 31000, so 30.9 s falls just
      // short.
      switch (outage.observe(answering, static_cast<std::int64_t>(seconds * 1000))) {
        case OutageNotice::Lost:
          notices += "lost ";
          break;
        case OutageNotice::Back:
          notices += "back ";
          break;
        case OutageNotice::None:
          break;
      }
    }
    EXPECT_EQ(notices, c.notices) << c.what;
  }
}

TEST(ServiceOutage, NextDueIsThirtySecondsAfterTheFirstSilence) {
  ServiceOutage outage;
  outage.observe(false, 0);
  EXPECT_EQ(outage.next_due(), std::nullopt);  // nothing is ever due before an answer
  outage.observe(true, 1000);
  EXPECT_EQ(outage.next_due(), std::nullopt);
  outage.observe(false, 2000);
  // A further silent observation does not move the start: 2000 + 30000 gives 32000, not 35000.
  outage.observe(false, 5000);
  EXPECT_EQ(outage.next_due(), 32000);
  EXPECT_EQ(outage.observe(false, 32000), OutageNotice::Lost);
  // Once the notice is out, this outage has nothing more due.
  EXPECT_EQ(outage.next_due(), std::nullopt);
  // After a pair, five minutes from its "back" notice.
  EXPECT_EQ(outage.observe(true, 40000), OutageNotice::Back);
  outage.observe(false, 41000);
  // The later limit wins: 40000 + 300000 = 340000, against 41000 + 30000 = 71000.
  EXPECT_EQ(outage.next_due(), 340000);
}

// The red-team's flap: a "not reachable" decided on a failed poll older than
// the service's return, and a "reachable again" half a second later. The
// lost notice is decided only on a poll begun once it was due.
TEST(ServiceOutage, TheLostNoticeIsDecidedOnAPollBegunOnceItWasDue) {
  struct Step {
    bool answering;
    std::int64_t now_ms;
    std::int64_t polled_ms;
    OutageNotice notice;
    bool wants_fresh_poll;
  };
  const struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"back before the due poll: nothing at all",
       {{true, 0, 0, OutageNotice::None, false},
        {false, 1000, 1000, OutageNotice::None, false},
        // Due at 31 s; the last poll began at 29.5 s.
        {false, 31000, 29500, OutageNotice::None, true},
        {true, 31400, 31200, OutageNotice::None, false}}},
      {"still away on the due poll: lost, then back",
       {{true, 0, 0, OutageNotice::None, false},
        {false, 1000, 1000, OutageNotice::None, false},
        {false, 31000, 29500, OutageNotice::None, true},
        // A poll that was running when it fell due is not enough either.
        {false, 31050, 30900, OutageNotice::None, true},
        {false, 31400, 31200, OutageNotice::Lost, false},
        {true, 40000, 39900, OutageNotice::Back, false}}},
  };
  for (const Case& c : cases) {
    ServiceOutage outage;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(step.now_ms));
      EXPECT_EQ(outage.observe(step.answering, step.now_ms, step.polled_ms), step.notice);
      EXPECT_EQ(outage.wants_fresh_poll(), step.wants_fresh_poll);
      // Waiting for the poll, nothing is due by time alone.
      if (step.wants_fresh_poll) {
        EXPECT_EQ(outage.next_due(), std::nullopt);
      }
    }
  }
  // Silent since the failed poll began, not since its answer was read (a
  // poll that waits out a hung service takes seconds).
  ServiceOutage outage;
  outage.observe(true, 0, 0);
  outage.observe(false, 5000, 1000);
  EXPECT_EQ(outage.next_due(), 31000);
}

TEST(ServiceOutage, TestsMayShortenTheTimingsThroughTheEnvironment) {
  const OutageTimings product{30000, 300000};
  EXPECT_EQ(outage_timings_from(nullptr), product);
  struct Case {
    const char* text;
    OutageTimings timings;
  } cases[] = {
      {"2000,6000", {2000, 6000}},
      {"0,0", {0, 0}},
      {"", product},
      {"2000", product},
      {"2000,", product},
      {",6000", product},
      {"2000,6000,1", product},
      {"-1,6000", product},
      {" 2000,6000", product},
      {"2000,6e3", product},
      {"9999999999999,1", product},  // more than twelve digits
  };
  for (const Case& c : cases) EXPECT_EQ(outage_timings_from(c.text), c.timings) << c.text;

  // The shortened spans are the rule's: lost after the grace, the next lost
  // not before the quiet time after a "back".
  ServiceOutage outage({2000, 6000});
  EXPECT_EQ(outage.observe(true, 0), OutageNotice::None);
  EXPECT_EQ(outage.observe(false, 100), OutageNotice::None);
  EXPECT_EQ(outage.observe(false, 2100), OutageNotice::Lost);
  EXPECT_EQ(outage.observe(true, 2200), OutageNotice::Back);
  EXPECT_EQ(outage.observe(false, 2300), OutageNotice::None);
  EXPECT_EQ(outage.next_due(), 8200);
  EXPECT_EQ(outage.observe(false, 8200), OutageNotice::Lost);
}

}  // namespace
}  // namespace velmora
