// The channels between the chat window and the hub worker: unbounded ones
// never make the sender wait; a bounded one holds a sender back while it is
// full, by items or by bytes, keeps the order, and lets a waiting sender go
// when the receiver is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/chat/channel.h"
#include "core/chat/hub_types.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Waits, generously, until `done` holds.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(HubChannel, AnUnboundedChannelTakesEverythingAtOnce) {
  auto [sender, receiver] = make_channel<int>();
  for (int i = 0; i < 100'000; ++i) sender.send(i);
  for (int i = 0; i < 100'000; ++i) ASSERT_EQ(receiver.try_recv(), i);
  EXPECT_FALSE(receiver.try_recv());
}

TEST(HubChannel, ABoundedChannelHoldsTheSenderBackAndKeepsTheOrder) {
  struct Case {
    ChannelLimits<std::string> limits;
    std::size_t most_queued;  // items the sender can be ahead by
  } cases[] = {
      {{4, 0, {}}, 4},
      // Three 4-byte items reach 12 bytes: the fourth waits.
      {{0, 10, [](const std::string& s) { return s.size(); }}, 3},
      {{2, 10, [](const std::string& s) { return s.size(); }}, 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.most_queued);
    constexpr int kCount = 500;
    auto [sender, receiver] = make_channel<std::string>(c.limits);
    std::atomic<int> sent{0};
    std::thread producer([&, sender = sender] {
      for (int i = 0; i < kCount; ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "%04d", i);
        sender.send(item);
        ++sent;
      }
    });
    ASSERT_TRUE(eventually([&] { return sent.load() >= static_cast<int>(c.most_queued); }));
    for (int taken = 0; taken < kCount;) {
      std::optional<std::string> item = receiver.try_recv();
      if (!item) {
        std::this_thread::yield();
        continue;
      }
      char expected[16];
      std::snprintf(expected, sizeof expected, "%04d", taken);
      ASSERT_EQ(*item, expected);
      ++taken;
      EXPECT_LE(sent.load() - taken, static_cast<int>(c.most_queued));
    }
    producer.join();
  }
}

TEST(HubChannel, AnEmptyChannelTakesOneItemHoweverHeavy) {
  auto [sender, receiver] =
      make_channel<std::string>({1, 10, [](const std::string& s) { return s.size(); }});
  sender.send(std::string(1000, 'x'));  // does not wait
  EXPECT_EQ(receiver.try_recv()->size(), 1000U);
}

TEST(HubChannel, ASenderWaitingOnAFullChannelIsLetGoWhenTheReceiverGoes) {
  auto [sender, receiver] = make_channel<int>({1, 0, {}});
  std::atomic<int> sent{0};
  std::thread producer([&, sender = sender] {
    for (int i = 0; i < 3; ++i) {
      sender.send(i);
      ++sent;
    }
  });
  ASSERT_TRUE(eventually([&] { return sent.load() == 1; }));
  {
    HubEventReceiver unrelated;  // a default receiver closes nothing
  }
  Receiver<int> copy = receiver;
  receiver = {};
  EXPECT_EQ(copy.try_recv(), 0);  // a copy keeps the channel open
  ASSERT_TRUE(eventually([&] { return sent.load() == 2; }));
  { const Receiver<int> last = std::move(copy); }  // the last copy goes
  producer.join();  // the third send was dropped instead of waiting forever
  EXPECT_EQ(sent.load(), 3);
}

TEST(HubChannel, TheEventChannelWeighsTheStringsOfMessages) {
  EXPECT_EQ(hub_event_bytes(HubConnected{}), 0U);
  EXPECT_EQ(hub_event_bytes(HubDisconnected{}), 0U);
  EXPECT_EQ(hub_event_bytes(ChatIncoming{"net", "sender", "name", "body!", 7}), 18U);
}

}  // namespace
}  // namespace velmora
