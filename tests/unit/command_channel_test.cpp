// The channel from the tray's main thread to the service worker: commands
// in order, a full channel drops instead of waiting, the wishes coalesce,
// and a send ends the worker's wait.
#include "core/service/command_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velmora {
namespace {

namespace svc = service_command;
using Clock = CommandChannel::Clock;

TEST(CommandChannel, AFullChannelDropsTheCommandAndNeverWaits) {
  CommandChannel channel(2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(channel.send(svc::Forget{"a"}));
  EXPECT_TRUE(channel.send(svc::Join{"b"}));
  const auto before = Clock::now();
  EXPECT_FALSE(channel.send(svc::Forget{"c"}));
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
  // One line says what was lost.
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // The wishes never fill it.
  channel.want_fresh_state();
  const CommandChannel::Batch batch = channel.take();
  EXPECT_EQ(batch.commands, (std::vector<ServiceCommand>{svc::Forget{"a"}, svc::Join{"b"}}));
  EXPECT_TRUE(batch.fresh_state);
  // Taken: there is room again.
  EXPECT_TRUE(channel.send(svc::Forget{"c"}));
}

TEST(CommandChannel, WishesCoalesceUntilTheWorkerTakesThem) {
  CommandChannel channel;
  for (int i = 0; i < 100; ++i) channel.want_fresh_state();
  channel.publish_again();
  channel.publish_again();
  CommandChannel::Batch batch = channel.take();
  EXPECT_TRUE(batch.commands.empty());
  EXPECT_TRUE(batch.fresh_state && batch.publish_again);
  EXPECT_FALSE(batch.sync_seen);
  EXPECT_TRUE(channel.take().empty());
  // Asked to publish again after snapshots 3 and 5 were composed: one newer
  // than 5 answers both; one asked without a number, always.
  channel.publish_again(3);
  channel.publish_again(5);
  EXPECT_EQ(channel.take().publish_again_after, 5u);
  channel.publish_again(3);
  channel.publish_again();
  EXPECT_EQ(channel.take().publish_again_after, CommandChannel::kAlwaysPublish);
  // A synchronisation to be seen is a fresh state wanted too.
  channel.want_sync_seen();
  batch = channel.take();
  EXPECT_TRUE(batch.sync_seen && batch.fresh_state);
}

TEST(CommandChannel, ASendEndsTheWorkersWait) {
  CommandChannel channel;
  // Nothing sent: the wait lasts until its deadline.
  const auto start = Clock::now();
  EXPECT_TRUE(channel.wait_until(start + std::chrono::milliseconds(50)).empty());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.send(svc::AskForToken{});
  });
  const auto waited_from = Clock::now();
  const CommandChannel::Batch batch = channel.wait_until(waited_from + std::chrono::seconds(30));
  sender.join();
  EXPECT_LT(Clock::now() - waited_from, std::chrono::seconds(10));
  EXPECT_EQ(batch.commands, std::vector<ServiceCommand>{svc::AskForToken{}});
}

}  // namespace
}  // namespace velmora
