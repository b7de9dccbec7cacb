/*
 * Maps the command line to a Mode with at most one argument, and holds the start-up step and the
 * short modes that print or copy something and finish. Parsing only classifies: it prints nothing
 * and touches no state, so a bad command line comes back as a Mode of its own. The functions
 * returning int do the work and hand back an exit status instead of exiting themselves.
 * start_application stores the process-wide paths, so it must run before anything that reads
 * application_paths().
 */
#include "core/shell/run_modes.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/base/application_paths.h"
#include "core/base/fatal.h"
#include "core/base/file_paths.h"
#include "core/base/text.h"
#include "core/service/token_discovery.h"

namespace velmora {
namespace {

// One line per run mode, each a whole literal.
// clang-format off
constexpr std::array<const char*, 8> kUsageLines = {
    "Usage: velmora-ui [MODE [ARGUMENT]]",
    "  velmora-ui                       the tray (one per desktop session)",
    "  velmora-ui about [VERSION]       the About window, showing VERSION",
    "  velmora-ui join_prompt           the Join window; prints !!!JOIN and the network ID",
    "  velmora-ui secure_chat           the Secure Chat window",
    "  velmora-ui copy_authtoken HOME   copies the service's access token into HOME (run as root)",
    "  velmora-ui --help, -h            this text",
    "  velmora-ui --version             the version",
};
// clang-format on

}  // namespace

Invocation parse_invocation(const std::vector<std::string>& args) {
  if (args.empty()) return {Mode::Tray, ""};
  const std::string& word = args[0];
  if (word == "about") return {Mode::About, args.size() > 1 ? args[1] : "???"};
  if (word == "join_prompt") return {Mode::JoinPrompt, ""};
  if (word == "secure_chat") return {Mode::SecureChat, ""};
  if (word == "copy_authtoken") {
    if (args.size() < 2) return {Mode::CopyAuthTokenMissingHome, ""};
    return {Mode::CopyAuthToken, args[1]};
  }
  if (word == "--help" || word == "-h") return {Mode::Help, ""};
  if (word == "--version") return {Mode::Version, ""};
  return {Mode::Unrecognized, word};
}

void start_application() {
  // A write to a pipe or socket whose reader has gone must fail, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  auto executable = current_executable();
  if (!executable) fatal("FATAL: unable to determine the path of the running executable");
  // Settling comes before storing, so what readers get is the settled result, not the paths as
  // first built.
  set_application_paths(settle_application_directory(
      make_application_paths(std::move(*executable), home_from_environment())));
}

int refuse_unrecognized_mode(const std::string& word) {
  std::printf("FATAL: unrecognized mode: %s\n", word.c_str());
  std::fflush(stdout);
  // Refusing the command line is a failure, whatever a caller might expect.
  return 1;
}

int refuse_copy_authtoken_without_home() {
  std::printf("FATAL: copy_authtoken requires additional argument\n");
  std::fflush(stdout);
  return 1;
}

std::string usage_text() {
  std::string text;
  // The literals carry no line ends; each gets one here, the last included, so print_usage adds
  // none.
  for (const char* line : kUsageLines) text.append(line).append("\n");
  return text;
}

const char* ui_version() {
  return VELMORA_UI_VERSION;
}

std::string version_text() {
  return std::string("velmora-ui ") + ui_version() + "\n";
}

int print_usage() {
  // fputs takes the text as it is, so a percent sign in a usage line would not be read as a
  // format.
  std::fputs(usage_text().c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

int print_version() {
  std::fputs(version_text().c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

int run_copy_authtoken(const std::string& home) {
  const CopyReport report = copy_token_into_home(home, copy_requester_from_environment());
  if (report.ok) return 0;
  // The tray reads this line in what pkexec passes on, and tells the user.
  std::fprintf(stderr, "%s%s\n", kCopyFailurePrefix, report.failure.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace velmora
