// Child window processes: the Join answer, the runner with a stand-in Join
// window (a shell script), and the About/chat slots with reaping and killing.
#include "core/tray/children.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "menu_fixture.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

// Writes an executable shell script into `dir`.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  dir.write(name, "#!/bin/sh\n" + body);
  chmod(dir.file(name).c_str(), 0755);
  return dir.file(name);
}

// Tries `pred` up to 1000 times, 10 ms apart, so it gives up after about ten seconds. The call
// after the loop catches a change during the last sleep. `pred` runs repeatedly, so its side
// effects must bear repeating.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// The ID is the 16 bytes after the first marker, wherever that marker stands, and what follows
// them is dropped. Bytes count, not characters: 14 digits and a two-byte character make 16 and
// pass, while 15 digits and that character would be split at byte 16 and give no ID.
TEST(ChildrenJoinAnswer, Table) {
  struct Case {
    std::string output;
    std::optional<std::string> id;
  } cases[] = {
      {"!!!JOINa1b2c3d4e5f60718\n", "a1b2c3d4e5f60718"},
      {"!!!JOINa1b2c3d4e5f60718", "a1b2c3d4e5f60718"},
      {"Gtk-Message: x\n!!!JOINa1b2c3d4e5f60718\n", "a1b2c3d4e5f60718"},
      {"!!!JOIN1111111111111111\n!!!JOIN2222222222222222\n", "1111111111111111"},
      {"!!!JOINa1b2c3d4e5f60718trailing", "a1b2c3d4e5f60718"},
      {"!!!JOINa1b2c3d4e5f6071\n", std::nullopt},  // 15 characters and a newline
      {"!!!JOINa1b2c3d4e5f6071", std::nullopt},
      {"", std::nullopt},
      {"!!JOINa1b2c3d4e5f60718\n", std::nullopt},
      {"!!!join a1b2c3d4e5f60718\n", std::nullopt},
      // A two-byte character cut at byte 16: not on a character boundary.
      {"!!!JOIN123456789012345\xC3\xA9\n", std::nullopt},
      {"!!!JOIN12345678901234\xC3\xA9\n", "12345678901234\xC3\xA9"},
      // Invalid bytes become U+FFFD (three bytes) before the cut.
      {"!!!JOIN1234567890123\xFF\n", "1234567890123\xEF\xBF\xBD"},
      {"\xFF!!!JOINa1b2c3d4e5f60718\n", "a1b2c3d4e5f60718"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_join_answer(c.output), c.id) << c.output;
  }
}

TEST(ChildrenJoinRunner, QueuesTheAnsweredNetwork) {
  TempDir dir;
  // Much on standard error first: the runner reads both pipes at once.
  const std::string app = script(dir, "app",
                                 "[ \"$1\" = join_prompt ] || exit 3\n"
                                 "head -c 300000 /dev/zero >&2\n"
                                 "echo 'Gtk-WARNING: noise'\n"
                                 "printf '!!!JOINa1b2c3d4e5f60718\\n'\n"
                                 "printf '!!!JOINffffffffffffffff\\n'\n");
  TrayContext ctx;
  ctx.join_prompt_open->store(true);
  run_join_prompt(app, ctx.join_prompt_open, *ctx.commands);
  EXPECT_FALSE(ctx.join_prompt_open->load());
  EXPECT_EQ(ctx.commands->take().commands,
            std::vector<ServiceCommand>{service_command::Join{"a1b2c3d4e5f60718"}});
}

TEST(ChildrenJoinRunner, NoAnswerQueuesNothingButClearsTheFlag) {
  TempDir dir;
  const std::string shorter = script(dir, "short", "printf '!!!JOINa1b2c3d4e5f6071\\n'\n");
  const std::string cancelled = script(dir, "cancelled", "exit 1\n");
  const std::string killed = script(dir, "killed", "kill -9 $$\n");
  for (const std::string& app : {shorter, cancelled, killed, dir.file("missing")}) {
    TrayContext ctx;
    ctx.join_prompt_open->store(true);
    run_join_prompt(app, ctx.join_prompt_open, *ctx.commands);
    EXPECT_FALSE(ctx.join_prompt_open->load()) << app;
    EXPECT_TRUE(ctx.commands->take().empty()) << app;
  }
}

TEST(ChildrenJoinRunner, OneWindowAtATime) {
  TempDir dir;
  const std::string app = script(dir, "app",
                                 "echo started >> \"$(dirname \"$0\")/starts\"\n"
                                 "sleep 0.3\n"
                                 "printf '!!!JOINa1b2c3d4e5f60718\\n'\n");
  TrayContext ctx;
  std::size_t joins = 0;
  const auto joined = [&] {
    joins += ctx.commands->take().commands.size();
    return joins;
  };
  request_join_window(ctx, app);
  EXPECT_TRUE(ctx.join_prompt_open->load());
  request_join_window(ctx, app);  // ignored while the first is open
  ASSERT_TRUE(eventually([&] { return joined() > 0; }));
  ASSERT_TRUE(eventually([&] { return !ctx.join_prompt_open->load(); }));
  EXPECT_EQ(dir.read("starts"), "started\n");
  EXPECT_EQ(joined(), 1u);

  // Once the first has ended, Join opens a window again.
  request_join_window(ctx, app);
  ASSERT_TRUE(eventually([&] { return joined() == 2; }));
  EXPECT_EQ(dir.read("starts"), "started\nstarted\n");
}

TEST(ChildrenSlots, ExitedChildIsReapedAndTheSlotReused) {
  TempDir dir;
  const std::string app = script(dir, "app", "exit 0\n");
  TrayContext ctx;
  start_about_window(ctx, "1.0", app);
  const auto first = ctx.about_child->lock()->pid;
  ASSERT_TRUE(first.has_value());
  start_about_window(ctx, "1.0", app);  // filled: ignored
  EXPECT_EQ(ctx.about_child->lock()->pid, first);

  ASSERT_TRUE(eventually([&] {
    reap_children(ctx);
    return !ctx.about_child->lock()->pid.has_value();
  }));
  // Collected: no defunct process is left behind.
  EXPECT_EQ(waitpid(*first, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  start_about_window(ctx, "1.0", app);
  const auto second = ctx.about_child->lock()->pid;
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);
  waitpid(*second, nullptr, 0);
}

TEST(ChildrenSlots, FailedStartLeavesTheSlotEmpty) {
  TempDir dir;
  TrayContext ctx;
  start_chat_window(ctx, dir.file("missing"));
  EXPECT_FALSE(ctx.chat_child->lock()->pid.has_value());
}

TEST(ChildrenSlots, RunningChildrenStayUntilKilled) {
  TempDir dir;
  const std::string app = script(dir, "app", "exec sleep 30\n");
  TrayContext ctx;
  start_about_window(ctx, "1.0", app);
  start_chat_window(ctx, app);
  const auto about = ctx.about_child->lock()->pid;
  const auto chat = ctx.chat_child->lock()->pid;
  ASSERT_TRUE(about && chat);

  reap_children(ctx);
  EXPECT_EQ(ctx.about_child->lock()->pid, about);
  EXPECT_EQ(ctx.chat_child->lock()->pid, chat);

  kill_children(ctx);
  EXPECT_FALSE(ctx.about_child->lock()->pid.has_value());
  EXPECT_FALSE(ctx.chat_child->lock()->pid.has_value());
  for (pid_t pid : {*about, *chat}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
}

// In the tray a closed window is collected by a child watch as soon as it
// ends: no zombie waits for the loop's next turn.
TEST(ChildrenSlots, AClosedWindowIsReapedByItsChildWatchAtOnce) {
  TempDir dir;
  const std::string app = script(dir, "app", "sleep 0.3\nexit 0\n");
  TrayContext ctx;
  ctx.reap_by_watch = true;
  start_chat_window(ctx, app);
  const auto pid = ctx.chat_child->lock()->pid;
  ASSERT_TRUE(pid.has_value());
  const auto start = std::chrono::steady_clock::now();
  // The loop sleeps until the watch wakes it, as the tray's does.
  while (ctx.chat_child->lock()->pid &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    g_main_context_iteration(nullptr, TRUE);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(ctx.chat_child->lock()->pid.has_value());
  EXPECT_LT(took, std::chrono::milliseconds(300 + 1000));
  EXPECT_EQ(waitpid(*pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Quit takes an open Join window with it: nothing can be joined afterwards.
TEST(ChildrenJoinRunner, KillingTheChildrenEndsAnOpenJoinWindow) {
  TempDir dir;
  const std::string app = script(dir, "app",
                                 "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                 "exec sleep 30\n");
  TrayContext ctx;
  request_join_window(ctx, app);
  ASSERT_TRUE(eventually([&] { return ctx.join_child->lock()->pid.has_value(); }));
  ASSERT_TRUE(eventually([&] { return dir.exists("pid"); }));
  kill_children(ctx);
  EXPECT_FALSE(ctx.join_child->lock()->pid.has_value());
  ASSERT_TRUE(eventually([&] { return !ctx.join_prompt_open->load(); }));
  EXPECT_TRUE(ctx.commands->take().empty());
}

}  // namespace
}  // namespace velmora
