/*
 * Checks three steps of start-up: turning the command-line words into a mode, building the
 * application's paths from the home directory, and deciding whether an existing application
 * directory may be used. The first two tests run tables through calls that return plain values.
 * The last one makes real directories under a temporary home and looks at both the path chosen and
 * the mode bits left behind.
 */
#include "core/shell/run_modes.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/application_paths.h"
#include "temp_dir.h"

namespace velmora {
namespace {

TEST(RunModes, ModeTable) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::string argument;
  } cases[] = {
      {{}, Mode::Tray, ""},
      {{"about"}, Mode::About, "???"},
      {{"about", "9.9.9", "extra"}, Mode::About, "9.9.9"},
      {{"about", ""}, Mode::About, ""},
      {{"join_prompt"}, Mode::JoinPrompt, ""},
      {{"secure_chat", "x"}, Mode::SecureChat, ""},
      {{"copy_authtoken"}, Mode::CopyAuthTokenMissingHome, ""},
      {{"copy_authtoken", "/home/u", "x"}, Mode::CopyAuthToken, "/home/u"},
      {{"--help"}, Mode::Help, ""},
      {{"-h", "x"}, Mode::Help, ""},
      {{"--version"}, Mode::Version, ""},
      {{"--HELP"}, Mode::Unrecognized, "--HELP"},
      {{"-v"}, Mode::Unrecognized, "-v"},
      {{"ABOUT"}, Mode::Unrecognized, "ABOUT"},
      {{""}, Mode::Unrecognized, ""},
  };
  for (const auto& c : cases) {
    Invocation inv = parse_invocation(c.args);
    EXPECT_EQ(inv.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(inv.argument, c.argument) << ::testing::PrintToString(c.args);
  }
}

// The home is joined as plain text, so "/home/u/" keeps its doubled slash. An empty home still
// counts as one; only an absent home selects the /tmp directory, whose name has no leading dot.
TEST(RunModes, ApplicationPaths) {
  struct Case {
    std::optional<std::string> home;
    std::string app_home, cache;
  } cases[] = {
      {"/home/u", "/home/u/.velmora_ui", "/home/u/.velmora_ui/saved_networks.json"},
      {"/home/u/", "/home/u//.velmora_ui", "/home/u//.velmora_ui/saved_networks.json"},
      {"", "/.velmora_ui", "/.velmora_ui/saved_networks.json"},
      {std::nullopt, "/tmp/velmora_ui", "/tmp/velmora_ui/saved_networks.json"},
  };
  for (const auto& c : cases) {
    ApplicationPaths p = make_application_paths("/usr/bin/velmora-ui", c.home);
    EXPECT_EQ(p.application_path, "/usr/bin/velmora-ui");
    EXPECT_EQ(p.application_home, c.app_home);
    EXPECT_EQ(p.network_cache_path, c.cache);
  }
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
}

// A directory of ours that only our own private group may write into (made
// under a umask of 002) keeps its saved networks: it is closed to the group
// and used. One that everyone may write into is not used.
TEST(RunModes, OwnDirectoryWritableByOurPrivateGroupIsKept) {
  struct passwd* user = ::getpwuid(::geteuid());
  struct group* group = user ? ::getgrgid(user->pw_gid) : nullptr;
  // A private group is one named like its user. A failed user lookup leaves the group null too, so
  // this test covers both.
  if (group == nullptr || std::string(group->gr_name) != user->pw_name) {
    GTEST_SKIP() << "this user has no private group";
  }
  struct Case {
    mode_t mode;
    bool kept;
    mode_t mode_after;
  } cases[] = {{0775, true, 0755}, {0777, false, 0777}, {0755, true, 0755}};
  for (const Case& c : cases) {
    testing::TempDir home;
    const std::string dir = home.file(".velmora_ui");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // The umask trims the mode given to mkdir, but not the one given to chmod.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    ::setenv("XDG_RUNTIME_DIR", home.file("runtime").c_str(), 1);
    ApplicationPaths p =
        settle_application_directory(make_application_paths("/usr/bin/velmora-ui", home.path()));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(p.application_home == dir, c.kept) << std::oct << c.mode;
    struct stat status {};
    ASSERT_EQ(::stat(dir.c_str(), &status), 0);
    // The mask drops the file type bits. An accepted 0775 loses only group write (0020) and
    // becomes 0755; a refused 0777 stays as it was.
    EXPECT_EQ(status.st_mode & 0777, c.mode_after) << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace velmora
