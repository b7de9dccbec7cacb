// The pending actions of notifications, whichever of the Notify reply and
// the server's signals is handled first.
#include "core/desktop/notification_actions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Runs a script of events, one word each: "out" (a call about to go out),
// "sentN" (it answered id N), "failed" (it answered nothing), "invokedN"
// (ActionInvoked for N), "closedN" (NotificationClosed for N). Every call
// sends the same action; returns how often it ran.
int run_script(const std::string& script, PendingNotificationActions& pending) {
  int runs = 0;
  auto run = [&](const PendingNotificationActions::Action& action) {
    if (action) action();
  };
  std::istringstream words(script);
  std::string word;
  auto id_after = [&](std::size_t prefix) {
    return static_cast<std::uint32_t>(std::stoul(word.substr(prefix)));
  };
  while (words >> word) {
    if (word == "out") {
      pending.sending();
    } else if (word == "failed") {
      run(pending.sent(std::nullopt, [&] { ++runs; }));
    } else if (word.rfind("sent", 0) == 0) {
      run(pending.sent(id_after(4), [&] { ++runs; }));
    } else if (word.rfind("invoked", 0) == 0) {
      run(pending.invoked(id_after(7)));
    } else if (word.rfind("closed", 0) == 0) {
      pending.closed(id_after(6));
    } else {
      ADD_FAILURE() << "unknown event " << word;
    }
  }
  return runs;
}

TEST(NotificationActions, RunOnceForTheirOwnNotificationInAnyOrder) {
  struct Case {
    const char* script;
    int runs;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"out sent7", 0, 1},
      {"out sent7 invoked7 closed7", 1, 0},
      {"out sent7 invoked7 invoked7", 1, 0},
      {"out invoked7 sent7 closed7", 1, 0},  // the signal handled before the reply
      {"out invoked7 closed7 sent7", 1, 0},
      {"out sent7 closed7 invoked7", 0, 0},  // closed without its action
      {"out closed7 sent7 invoked7", 0, 0},
      {"out sent7 invoked8 closed8", 0, 1},  // another program's notification
      {"out invoked8 sent7 out sent8", 0, 2},
      {"invoked7 out sent7", 0, 1},  // nothing was out when it came
      {"out invoked7 failed out sent7", 0, 1},
      {"out sent7 out sent9 invoked9 invoked7", 2, 0},
  };
  for (const Case& c : cases) {
    PendingNotificationActions pending;
    EXPECT_EQ(run_script(c.script, pending), c.runs) << c.script;
    EXPECT_EQ(pending.size(), c.kept) << c.script;
  }
}

}  // namespace
}  // namespace velmora
