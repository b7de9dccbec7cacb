#include "core/service/token_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

TEST(TokenDiscovery, PortParsing) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {{"9994", 9994},      {"+9994", 9994}, {"0", 0},      {"65535", 65535},
               {"65536", {}},       {"-1", {}},      {"99a", {}},   {"", {}},
               {"+", {}},           {"1 2", {}},     {"00080", 80}, {"++1", {}},
               {"999999999999", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

class Discovery : public ::testing::Test {
 protected:
  TempDir service, home;
  DiscoveryConfig config() const {
    DiscoveryConfig c;
    c.service_home = service.path();
    return c;
  }
  std::uint16_t port_for(const std::string& content) {
    service.write("authtoken.secret", "tok");
    service.write("velmora.port", content);
    return get_auth_token_and_port(false, std::nullopt, config())->port;
  }
};

TEST_F(Discovery, PortFileContentsAndDefault) {
  EXPECT_EQ(port_for("9994\n"), 9994);
  EXPECT_EQ(port_for(" +9994 "), 9994);
  for (const char* bad : {"-9994", "65536", "abc", "", "0", "\xff"})
    EXPECT_EQ(port_for(bad), 9993) << bad;
  std::filesystem::remove(service.file("velmora.port"));
  EXPECT_EQ(get_auth_token_and_port(false, std::nullopt, config())->port, 9993);
}

TEST_F(Discovery, SearchOrderAndCopies) {
  service.write("authtoken.secret", "  service-token\n");
  // Only the service file: both user copies are written, trimmed, 0600.
  auto found = get_auth_token_and_port(false, home.path(), config());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->token, "service-token");
  for (const char* name : {".velMoraAuthToken", ".velmora-local-auth"}) {
    EXPECT_EQ(home.read(name), "service-token");
    struct stat st {};
    ASSERT_EQ(stat(home.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // The primary copy wins and nothing is read or written after it.
  home.write(".velMoraAuthToken", "primary\n");
  home.write(".velmora-local-auth", "secondary");
  service.write("authtoken.secret", "changed");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "primary");
  EXPECT_EQ(home.read(".velmora-local-auth"), "secondary");
  // A blank primary copy is skipped for the secondary one.
  home.write(".velMoraAuthToken", " \t\r\n");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "secondary");
  // Invalid UTF-8 counts as absent.
  home.write(".velmora-local-auth", "\xff\xfe");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "changed");
}

TEST_F(Discovery, NothingFoundAndNoHome) {
  EXPECT_FALSE(get_auth_token_and_port(false, home.path(), config()));
  service.write("authtoken.secret", "tok");
  EXPECT_EQ(get_auth_token_and_port(false, std::nullopt, config())->token, "tok");
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST_F(Discovery, OversizedTokenFileIsIgnored) {
  service.write("authtoken.secret", std::string(64 * 1024 + 1, 'a'));
  EXPECT_FALSE(get_auth_token_and_port(false, std::nullopt, config()));
  service.write("authtoken.secret", std::string(64 * 1024, 'a'));
  EXPECT_TRUE(get_auth_token_and_port(false, std::nullopt, config()));
}

TEST_F(Discovery, CopiesAreNeverWrittenThroughALink) {
  TempDir elsewhere;
  elsewhere.write("victim", "keep");
  std::filesystem::create_symlink(elsewhere.file("victim"), home.file(".velmora-local-auth"));
  std::filesystem::create_hard_link(elsewhere.file("victim"), home.file(".velMoraAuthToken"));
  // Make the planted names unreadable as tokens so the service file is used.
  elsewhere.write("victim", "");
  service.write("authtoken.secret", "secret");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "secret");
  EXPECT_EQ(elsewhere.read("victim"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(home.file(".velmora-local-auth")));
}

TEST_F(Discovery, EscalationWithoutSudoReportsIt) {
  std::string err;
  DiscoveryConfig c = config();
  c.executable = "/bin/true";
  {
    testing::ScopedEnv path("PATH", service.path());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(get_auth_token_and_port(true, home.path(), c));
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(err, "ERROR: unable to escalate privileges: Command `sudo` not found\n");

  // Without escalation, sudo is never looked for.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(get_auth_token_and_port(false, home.path(), c));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Discovery, EscalationRunsSudoWithTheCopyCommand) {
  // A stand-in sudo records its arguments and performs the copy itself.
  TempDir bin;
  bin.write("sudo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + bin.file("args") +
                        "\"\nprintf tok > \"$5/.velMoraAuthToken\"\n");
  std::filesystem::permissions(bin.file("sudo"), std::filesystem::perms::owner_all);
  DiscoveryConfig c = config();
  c.executable = "/opt/velmora-ui";
  std::optional<TokenAndPort> found;
  {
    testing::ScopedEnv path("PATH", "relative:" + bin.path() + ":/usr/bin:/bin");
    found = get_auth_token_and_port(true, home.path(), c);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->token, "tok");
  EXPECT_EQ(bin.read("args"), "-k\n--\n/opt/velmora-ui\ncopy_authtoken\n" + home.path() + "\n");
}

}  // namespace
}  // namespace velmora
