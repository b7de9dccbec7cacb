// Command line and the start-up shared by every run mode.
#pragma once

#include <string>
#include <vector>

namespace velmora {

enum class Mode {
  Tray,
  About,
  JoinPrompt,
  SecureChat,
  CopyAuthToken,
  CopyAuthTokenMissingHome,
  Help,     // "--help" or "-h"
  Version,  // "--version"
  Unrecognized
};

struct Invocation {
  Mode mode = Mode::Tray;
  // The version for About, the home for CopyAuthToken, the word as typed
  // for Unrecognized; empty otherwise.
  std::string argument;
};

// `args` are the arguments after argument zero; extra ones are ignored.
Invocation parse_invocation(const std::vector<std::string>& args);

// SIGPIPE ignored, application paths settled, the application directory
// created. Fatal when the executable's own path cannot be found.
void start_application();

// The refusals of the command line; each returns the exit status.
int refuse_unrecognized_mode(const std::string& word);
int refuse_copy_authtoken_without_home();

// The usage (the run modes, one line each) and the version, on standard
// output; each returns the exit status, 0.
int print_usage();
int print_version();

// The installed Velmora UI's own version ("0.1.0"), as --version prints it.
const char* ui_version();

// The texts they print, for the tests.
std::string usage_text();
std::string version_text();

// Copies the service token into `home` for the user pkexec or sudo names
// (see copy_token_into_home); 0 when the user's copy holds it, else 1 with a
// line naming the path and the reason on standard error.
int run_copy_authtoken(const std::string& home);

}  // namespace velmora
