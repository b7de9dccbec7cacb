#include "core/service/token_discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "core/base/unique_fd.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

// One leading plus and leading zeros are accepted, and 0 is a value like any other at this level.
// 65536 is one past what sixteen bits hold and must come back empty, not wrapped round to 0.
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
  // Built anew on each call, so a test can set the executable or the terminal on its own copy
  // without changing later searches.
  DiscoveryConfig config() const {
    DiscoveryConfig c;
    c.service_home = service.path();
    return c;
  }
  // Runs the whole search to read the port. A token has to be there first, because without one the
  // search returns nothing and there would be no result to take the port from. No home is passed,
  // so user copies play no part.
  std::uint16_t port_for(const std::string& content) {
    service.write("authtoken.secret", "tok");
    service.write("velmora.port", content);
    return get_auth_token_and_port(false, std::nullopt, config())->port;
  }
};

TEST_F(Discovery, PortFileContentsAndDefault) {
  EXPECT_EQ(port_for("9994\n"), 9994);
  // White space around the number is dropped before parsing, and the plus sign is allowed as in
  // parse_port.
  EXPECT_EQ(port_for(" +9994 "), 9994);
  // Unusable contents fall back to 9993 and do not fail the search. That includes "0", which
  // parse_port itself accepts.
  for (const char* bad : {"-9994", "65536", "abc", "", "0", "\xff"})
    EXPECT_EQ(port_for(bad), 9993) << bad;
  // The token written by the last port_for call is still in place, so only the port file is
  // missing here.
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
  // The three files now hold three different texts, so the token returned tells which of them was
  // read.
  home.write(".velmora-local-auth", "secondary");
  service.write("authtoken.secret", "changed");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "primary");
  EXPECT_EQ(home.read(".velmora-local-auth"), "secondary");
  // A blank primary copy is skipped for the secondary one.
  home.write(".velMoraAuthToken", " \t\r\n");
  // This search must leave the blank primary copy unusable or equal to "secondary", or the last
  // check below would not reach the service file.
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "secondary");
  // Invalid UTF-8 counts as absent.
  home.write(".velmora-local-auth", "\xff\xfe");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "changed");
}

TEST_F(Discovery, NothingFoundAndNoHome) {
  EXPECT_FALSE(get_auth_token_and_port(false, home.path(), config()));
  service.write("authtoken.secret", "tok");
  EXPECT_EQ(get_auth_token_and_port(false, std::nullopt, config())->token, "tok");
  // The first search found no token and the second was given no home, so neither had anything to
  // write here.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// The limit is 64 KiB inclusive: 65536 bytes are still a token, while 65537 are refused whole and
// not cut to fit.
TEST_F(Discovery, OversizedTokenFileIsIgnored) {
  service.write("authtoken.secret", std::string(64 * 1024 + 1, 'a'));
  EXPECT_FALSE(get_auth_token_and_port(false, std::nullopt, config()));
  service.write("authtoken.secret", std::string(64 * 1024, 'a'));
  EXPECT_TRUE(get_auth_token_and_port(false, std::nullopt, config()));
}

TEST_F(Discovery, CopiesAreNeverWrittenThroughALink) {
  TempDir elsewhere;
  elsewhere.write("victim", "keep");
  // Both copy names lead to the same file, one by a symbolic link and one by a hard link, so a
  // write through either would show up in it.
  std::filesystem::create_symlink(elsewhere.file("victim"), home.file(".velmora-local-auth"));
  std::filesystem::create_hard_link(elsewhere.file("victim"), home.file(".velMoraAuthToken"));
  // Make the planted names unreadable as tokens so the service file is used.
  elsewhere.write("victim", "");
  service.write("authtoken.secret", "secret");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "secret");
  // The text "secret" would stand here if a copy had gone through one of the links.
  EXPECT_EQ(elsewhere.read("victim"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(home.file(".velmora-local-auth")));
}

// Trimming comes before the check for control characters. So "token\r\n" loses its line end and
// passes, while in "tok\nen" the line end is inside and the whole content is refused.
TEST_F(Discovery, TokensHoldingControlCharactersAreNoTokens) {
  struct Case {
    std::string content;
    std::optional<std::string> token;
  } cases[] = {
      {"tok\r\nX-Injected: 1", std::nullopt},
      {"tok\ren", std::nullopt},
      {"tok\nen", std::nullopt},
      {std::string("to\0ken", 6), std::nullopt},
      {"tok\ten", std::nullopt},
      {"tok\x1b[0m", std::nullopt},
      {"tok\x7f", std::nullopt},
      {"token\r\n", "token"},  // the final line end is no part of the token
      {" token\n\n", "token"},
      {"to ken", "to ken"},
      {"t\xC3\xB8ken~", "t\xC3\xB8ken~"},
      // A byte-order mark and the white space around it are no part of it.
      {"\xEF\xBB\xBFtoken\n", "token"},
      {" \xEF\xBB\xBF token \r\n", "token"},
      {"\xEF\xBB\xBF", std::nullopt},
      {"\xEF\xBB\xBF \xEF\xBB\xBF"
       "655",
       "655"},  // written back, it reads the same
      {"tok\xEF\xBB\xBF"
       "en",
       "tok\xEF\xBB\xBF"
       "en"},  // only a leading one
  };
  for (const auto& c : cases) {
    service.write("authtoken.secret", c.content);
    EXPECT_EQ(read_token_file(service.file("authtoken.secret")), c.token)
        << ::testing::PrintToString(c.content);
  }
  // A user copy holding one is passed over like a missing copy.
  home.write(".velMoraAuthToken", "tok\r\nX-Injected: 1");
  service.write("authtoken.secret", "service-token");
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "service-token");
  // The copy that was passed over has also been replaced with the service's token, so the next
  // search finds a usable one.
  EXPECT_EQ(home.read(".velMoraAuthToken"), "service-token");
}

// The names opened inside one directory from now on (inotify IN_OPEN).
class OpenWatch {
 public:
  // Non-blocking, because opened() reads until nothing is queued; a blocking descriptor would make
  // that last read wait for ever.
  explicit OpenWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_.get(), dir.c_str(), IN_OPEN);
  }
  // Drains the queue, so a second call reports only what was opened since the first. A set is
  // enough, as the tests ask whether a name was opened and not how often.
  std::set<std::string> opened() const {
    std::set<std::string> names;
    // The bytes are read in place as inotify_event records, so the buffer needs their alignment.
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_.get(), buf, sizeof buf)) > 0) {
      // Records differ in size: a fixed header, then len bytes of name. Stepping by the header
      // alone would land inside a name.
      for (char* p = buf; p < buf + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // A length of 0 means the event concerns the watched directory itself and carries no name.
        if (event->len > 0) names.insert(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  UniqueFd fd_;
};

TEST_F(Discovery, UserCopiesOtherThanSingleRegularFilesAreNeverOpened) {
  // What a user could plant as a copy for the root process of
  // copy_authtoken: it counts as no copy, and is opened neither to be read
  // nor to be written.
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needs_root;
    // Plants the primary copy in `home`; returns the directory and name
    // whose opening would tell that it was followed.
    std::function<std::pair<std::string, std::string>(const TempDir& home, const TempDir& other)>
        plant;
  } cases[] = {
      {"a link to a token file", false,
       [](const TempDir& home, const TempDir& other) {
         other.write("token", "linked-token");
         std::filesystem::create_symlink(other.file("token"), home.file(".velMoraAuthToken"));
         // Following the link opens its target, so the watch belongs on the target's directory.
         return std::pair{other.path(), std::string("token")};
       }},
      {"a second link of a token file", false,
       [](const TempDir& home, const TempDir& other) {
         other.write("token", "linked-token");
         std::filesystem::create_hard_link(other.file("token"), home.file(".velMoraAuthToken"));
         // A hard link is opened under its own name, so here the home is watched.
         return std::pair{home.path(), std::string(".velMoraAuthToken")};
       }},
      {"a FIFO", false,
       [](const TempDir& home, const TempDir&) {
         // Opening a FIFO to read blocks until a writer comes, so a search that opened it in the
         // ordinary way would hang this test.
         mkfifo(home.file(".velMoraAuthToken").c_str(), 0600);
         return std::pair{home.path(), std::string(".velMoraAuthToken")};
       }},
      {"a link to a device", true,
       [](const TempDir& home, const TempDir& other) {
         mknod(other.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3));
         std::filesystem::create_symlink(other.file("null"), home.file(".velMoraAuthToken"));
         return std::pair{other.path(), std::string("null")};
       }},
      {"a device", true,
       [](const TempDir& home, const TempDir&) {
         mknod(home.file(".velMoraAuthToken").c_str(), S_IFCHR | 0666, makedev(1, 3));
         return std::pair{home.path(), std::string(".velMoraAuthToken")};
       }},
      {"a link to /dev/null", false,
       [](const TempDir& home, const TempDir&) {
         std::filesystem::create_symlink("/dev/null", home.file(".velMoraAuthToken"));
         return std::pair{std::string(), std::string()};  // opens elsewhere can't be told apart
       }},
  };
  for (const auto& c : cases) {
    // Making a device node needs root, so those rows are left out for other users.
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.what);
    TempDir user_home, other;
    const auto [watched_dir, watched_name] = c.plant(user_home, other);
    // Started after planting, so the test's own file handling is not counted. It stays empty for
    // the /dev/null row, which names no directory to watch.
    std::optional<OpenWatch> watch;
    if (!watched_dir.empty()) watch.emplace(watched_dir);
    // There is no service file yet, so a token here could only have come from the planted copy.
    EXPECT_FALSE(get_auth_token_and_port(false, user_home.path(), config()));
    service.write("authtoken.secret", "service-token");
    EXPECT_EQ(get_auth_token_and_port(false, user_home.path(), config())->token, "service-token");
    // The service directory is shared by all rows; left in place, this file would give the next
    // row's first search a token.
    std::filesystem::remove(service.file("authtoken.secret"));
    EXPECT_EQ(user_home.read(".velmora-local-auth"), "service-token");  // the other copy is written
    if (watch) {
      EXPECT_EQ(watch->opened().count(watched_name), 0u);
    }
  }
  // The watch does see a copy that is read.
  home.write(".velMoraAuthToken", "primary");
  OpenWatch watch(home.path());
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "primary");
  EXPECT_EQ(watch.opened().count(".velMoraAuthToken"), 1u);
}

TEST_F(Discovery, EscalationWithoutSudoReportsIt) {
  std::string err;
  DiscoveryConfig c = config();
  c.executable = "/bin/true";
  {
    // PATH is only the temporary service directory, which holds no sudo, so one installed on the
    // machine cannot be found.
    testing::ScopedEnv path("PATH", service.path());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(get_auth_token_and_port(true, home.path(), c));
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(err, "ERROR: unable to escalate privileges: Command `sudo` not found\n");

  // Without escalation, sudo is never looked for.
  ::testing::internal::CaptureStderr();
  // PATH is back to its old value here and a real sudo may be on it, but the first argument alone
  // keeps the search from escalating.
  EXPECT_FALSE(get_auth_token_and_port(false, home.path(), c));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Discovery, EscalationRunsSudoWithTheCopyCommand) {
  // A stand-in sudo records its arguments and performs the copy itself.
  TempDir bin;
  // The script writes its arguments one to a line, then plays the copy command. "$5" is the home,
  // coming after -k, --, the executable and copy_authtoken; a change in the argument order has to
  // be followed here.
  bin.write("sudo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + bin.file("args") +
                        "\"\nprintf tok > \"$5/.velMoraAuthToken\"\n");
  // The file must be executable to be run from PATH.
  std::filesystem::permissions(bin.file("sudo"), std::filesystem::perms::owner_all);
  DiscoveryConfig c = config();
  c.executable = "/opt/velmora-ui";
  c.terminal = true;
  // Told before the copy that may ask for a password (the tray waits there
  // for its icon), and only then.
  int told = 0;
  bool copied_before = false;
  c.before_asking = [&] {
    ++told;
    copied_before = std::filesystem::exists(bin.file("args"));
  };
  std::optional<TokenAndPort> found;
  {
    testing::ScopedEnv path("PATH", "relative:" + bin.path() + ":/usr/bin:/bin");
    found = get_auth_token_and_port(true, home.path(), c);
    ASSERT_TRUE(found);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(copied_before);
    // A token there to read asks nobody.
    EXPECT_TRUE(get_auth_token_and_port(true, home.path(), c));
    // The first call left a primary copy in the home, so the second one ends at that copy and the
    // count stays at 1.
    EXPECT_EQ(told, 1);
  }
  EXPECT_EQ(found->token, "tok");
  EXPECT_EQ(bin.read("args"), "-k\n--\n/opt/velmora-ui\ncopy_authtoken\n" + home.path() + "\n");
}

TEST_F(Discovery, EscalationChoosesSudoWithATerminalAndPkexecWithout) {
  // Stand-ins record their name and arguments, then perform the copy.
  struct Case {
    const char* what;
    bool terminal;
    bool pkexec_on_path;
    std::string expected;  // program, then one argument a line
  };
  const std::string exe = "/usr/bin/velmora-ui";
  const std::string sudo_line = "sudo\n-k\n--\n" + exe + "\ncopy_authtoken\n" + home.path() + "\n";
  const std::string pkexec_line = "pkexec\n" + exe + "\ncopy_authtoken\n" + home.path() + "\n";
  const Case cases[] = {
      {"a terminal: sudo, even with pkexec installed", true, true, sudo_line},
      {"a terminal without pkexec: sudo", true, false, sudo_line},
      {"no terminal, pkexec installed: pkexec", false, true, pkexec_line},
      {"no terminal and no pkexec: sudo as before", false, false, sudo_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir bin;
    std::vector<std::string> programs{"sudo"};
    if (c.pkexec_on_path) programs.push_back("pkexec");
    for (const std::string& name : programs) {
      // The empty loop leaves the last argument in $last. The home is the fifth argument for sudo
      // but the third for pkexec, so a fixed position would not serve both.
      bin.write(name, "#!/bin/sh\nprintf '%s\\n' " + name + " \"$@\" > \"" + bin.file("args") +
                          "\"\nfor last; do :; done\nprintf tok > \"$last/.velMoraAuthToken\"\n");
      std::filesystem::permissions(bin.file(name), std::filesystem::perms::owner_all);
    }
    // A copy left by the previous row would be found at once and no program would run. Removing a
    // file that is not there is no error, so the first row passes too.
    std::filesystem::remove(home.file(".velMoraAuthToken"));
    DiscoveryConfig config_for_case = config();
    config_for_case.executable = exe;
    config_for_case.terminal = c.terminal;
    std::optional<TokenAndPort> found;
    {
      testing::ScopedEnv path("PATH", bin.path());
      found = get_auth_token_and_port(true, home.path(), config_for_case);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token, "tok");
    EXPECT_EQ(bin.read("args"), c.expected);
  }
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask keeps
// the permission and special bits and drops the file type.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(Discovery, CopiesOthersMayReadAreClosedToThemOrIgnored) {
  service.write("authtoken.secret", "service-token");
  home.write(".velMoraAuthToken", "\xEF\xBB\xBFmine\n");
  chmod(home.file(".velMoraAuthToken").c_str(), 0644);
  // The copy is the user's own, so being readable by others does not rule it out: its token is
  // used and the file is narrowed to 0600.
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "mine");
  EXPECT_EQ(mode_of(home.file(".velMoraAuthToken")), 0600u);
  // The checks above have already run for every user; only the part with a foreign owner is
  // skipped.
  if (geteuid() != 0) GTEST_SKIP() << "a copy of another owner needs root to plant";
  // Another user's file at the name is no copy of ours: passed over, then
  // replaced by a file of our own (its owner keeps the old one, token-less).
  chown(home.file(".velMoraAuthToken").c_str(), 65534, 65534);
  chown(home.file(".velmora-local-auth").c_str(), 65534, 65534);
  EXPECT_EQ(get_auth_token_and_port(false, home.path(), config())->token, "service-token");
  struct stat st {};
  ASSERT_EQ(stat(home.file(".velMoraAuthToken").c_str(), &st), 0);
  // The test runs as root from here on, so a file newly made by the search belongs to uid 0.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(home.read(".velMoraAuthToken"), "service-token");
}

// With neither variable set there is no requester, and that is not an error. A variable that is
// set but is no plain user number is one, and it is named in the result. 4294967295 is refused
// because it equals uid_t(-1), which chown takes as "leave unchanged" and not as a user.
TEST(CopyRequester, FromPkexecOrSudo) {
  struct Case {
    const char* pkexec;
    const char* sudo;
    std::optional<uid_t> uid;
    const char* variable;
    bool invalid;
  } cases[] = {
      {nullptr, nullptr, std::nullopt, "", false},
      {"1000", nullptr, 1000, "PKEXEC_UID", false},
      {nullptr, "1001", 1001, "SUDO_UID", false},
      {"1000", "1001", 1000, "PKEXEC_UID", false},  // pkexec's own word first
      {"0", nullptr, 0, "PKEXEC_UID", false},
      {"", nullptr, std::nullopt, "PKEXEC_UID", true},
      {"-1", nullptr, std::nullopt, "PKEXEC_UID", true},
      {"4294967295", nullptr, std::nullopt, "PKEXEC_UID", true},
      {nullptr, "12a", std::nullopt, "SUDO_UID", true},
      {nullptr, " 7", std::nullopt, "SUDO_UID", true},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv pkexec("PKEXEC_UID", c.pkexec);
    testing::ScopedEnv sudo("SUDO_UID", c.sudo);
    const CopyRequester r = copy_requester_from_environment();
    EXPECT_EQ(r.uid, c.uid) << (c.pkexec ? c.pkexec : "-") << " " << (c.sudo ? c.sudo : "-");
    EXPECT_EQ(r.variable, c.variable);
    EXPECT_EQ(r.invalid, c.invalid);
  }
}

class TokenCopy : public Discovery {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests below can change owners
  // without checking for root. The line end in the service file must not reach the copies.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the copy for another user runs as root";
    service.write("authtoken.secret", "service-token\n");
  }
  // The refusal text expected below spells out both numbers, so a change here has to be made there
  // as well.
  static constexpr uid_t kAsker = 4242;
  static constexpr uid_t kStranger = 65534;
};

TEST_F(TokenCopy, OnlyIntoTheHomeOfTheUserWhoAsked) {
  // The home given is the stranger's (or a link to it), the asker is
  // someone else: nothing is written, and the refusal names the path.
  chown(home.path().c_str(), kStranger, kStranger);
  TempDir links;
  std::filesystem::create_directory_symlink(home.path(), links.file("home"));
  // The path is tried directly and through a link. The owner checked is the real directory's in
  // both cases, while the message repeats the path as it was given.
  for (const std::string& target : {home.path(), links.file("home")}) {
    const CopyReport report = copy_token_into_home(target, {kAsker, "PKEXEC_UID", false}, config());
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.failure, target +
                                  ": not the home of the user who asked (owned by uid 65534, "
                                  "asked by uid 4242)");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  }
  // With no usable uid there is nobody to compare the owner with, so the refusal names the
  // variable instead.
  const CopyReport invalid = copy_token_into_home(home.path(), {{}, "SUDO_UID", true}, config());
  EXPECT_FALSE(invalid.ok);
  EXPECT_EQ(invalid.failure, home.path() + ": SUDO_UID does not name a user");
  // The asker's own home: both copies, the asker's, 0600.
  chown(home.path().c_str(), kAsker, 100);
  ASSERT_TRUE(copy_token_into_home(home.path(), {kAsker, "SUDO_UID", false}, config()).ok);
  for (const char* name : {".velMoraAuthToken", ".velmora-local-auth"}) {
    struct stat st {};
    ASSERT_EQ(stat(home.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kAsker);
    // Group 100 was set on the home just above and the request carries only a uid, so the copies
    // take their group from the directory.
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(home.read(name), "service-token");
  }
}

TEST_F(TokenCopy, NeverIntoFilesSomeoneElseMadeAndHoldsOpen) {
  // A home everyone may write into; the stranger made both names first,
  // readable and writable by all, and keeps them open.
  chown(home.path().c_str(), kAsker, kAsker);
  chmod(home.path().c_str(), 01777);
  std::vector<UniqueFd> held;
  for (const char* name : {".velMoraAuthToken", ".velmora-local-auth"}) {
    home.write(name, "");
    chown(home.file(name).c_str(), kStranger, kStranger);
    chmod(home.file(name).c_str(), 0666);
    // The open descriptor stays tied to the stranger's file even after its name is given to
    // another one, which is what lets the loop below look into the old file.
    held.emplace_back(::open(home.file(name).c_str(), O_RDONLY));
  }
  ASSERT_TRUE(copy_token_into_home(home.path(), {kAsker, "PKEXEC_UID", false}, config()).ok);
  for (std::size_t i = 0; i < held.size(); ++i) {
    char byte;
    // Reading at offset 0 returns 0 only at the end of the file, so the old file is still empty.
    EXPECT_EQ(::pread(held[i].get(), &byte, 1, 0), 0) << "the stranger's file got a byte";
  }
  for (const char* name : {".velMoraAuthToken", ".velmora-local-auth"}) {
    struct stat st {};
    ASSERT_EQ(stat(home.file(name).c_str(), &st), 0);
    // The names now lead to other files than the held ones: owned by the asker, closed to others
    // and holding the token.
    EXPECT_EQ(st.st_uid, kAsker);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(home.read(name), "service-token");
  }
  // Nothing else was left behind.
  std::size_t entries = 0;
  // Counts everything in the home, so a temporary file left from the replacement would make a
  // third entry.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

// The first flag says whether there is a terminal, the second whether pkexec is available. The
// options -k and -- are sudo's own: the first makes it ignore a remembered password, the second
// ends its options. pkexec therefore gets the bare command.
TEST(EscalationCommand, SameExecutableAndArgumentsThroughEitherProgram) {
  const EscalationCommand sudo = escalation_command(true, true, "/opt/v", "/home/u");
  EXPECT_EQ(sudo.program, "sudo");
  EXPECT_EQ(sudo.args,
            (std::vector<std::string>{"-k", "--", "/opt/v", "copy_authtoken", "/home/u"}));
  const EscalationCommand pkexec = escalation_command(false, true, "/opt/v", "/home/u");
  EXPECT_EQ(pkexec.program, "pkexec");
  EXPECT_EQ(pkexec.args, (std::vector<std::string>{"/opt/v", "copy_authtoken", "/home/u"}));
  // Without a terminal pkexec is preferred, but when it is missing the choice falls back to sudo.
  EXPECT_EQ(escalation_command(false, false, "/opt/v", "/home/u").program, "sudo");
}

}  // namespace
}  // namespace velmora
