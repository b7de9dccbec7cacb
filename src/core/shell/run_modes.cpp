#include "core/shell/run_modes.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/base/fatal.h"
#include "core/base/file_paths.h"
#include "core/base/text.h"
#include "core/service/token_discovery.h"
#include "core/base/application_paths.h"

namespace velmora {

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
  return {Mode::Unrecognized, word};
}

void start_application() {
  // A write to a pipe or socket whose reader has gone must fail, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  auto executable = current_executable();
  if (!executable) fatal("FATAL: unable to determine the path of the running executable");
  set_application_paths(make_application_paths(std::move(*executable), home_from_environment()));
  // 0777 as reduced by the umask; an existing directory is left as it is and
  // every failure is ignored.
  std::error_code ignored;
  std::filesystem::create_directories(application_paths().application_home, ignored);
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

int run_copy_authtoken(const std::string& home) {
  return get_auth_token_and_port(false, home) ? 0 : 1;
}

}  // namespace velmora
