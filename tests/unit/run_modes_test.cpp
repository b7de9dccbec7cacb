/*
 * Checks how the command line and the home directory are turned into what the program starts with.
 * parse_invocation maps the argument list to a mode plus one text, and make_application_paths
 * builds the data directory and the cache file path from an optional home. Both are driven by
 * tables of input and expected result.
 */
#include "core/shell/run_modes.h"

#include <gtest/gtest.h>

#include "core/base/application_paths.h"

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
  // An empty home is not the same as none: it leads to "/.velmora_ui", while no home at all falls
  // back to /tmp.
  for (const auto& c : cases) {
    ApplicationPaths p = make_application_paths("/usr/bin/velmora-ui", c.home);
    EXPECT_EQ(p.application_path, "/usr/bin/velmora-ui");
    EXPECT_EQ(p.application_home, c.app_home);
    EXPECT_EQ(p.network_cache_path, c.cache);
  }
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
}

}  // namespace
}  // namespace velmora
