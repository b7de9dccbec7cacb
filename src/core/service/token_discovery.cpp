#include "core/service/token_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/file_paths.h"
#include "core/base/process.h"
#include "core/base/text.h"
#include "core/base/unique_fd.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;
// The user's copies, inside the home directory.
constexpr const char* kPrimaryCopy = ".velMoraAuthToken";
constexpr const char* kSecondaryCopy = ".velmora-local-auth";

// Reads what is left of an open file, at most kMaxTokenFileBytes of it.
std::optional<std::string> read_rest(int fd) {
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
    if (content.size() > kMaxTokenFileBytes) return std::nullopt;
  }
  return content;
}

// Reads a whole regular file of at most kMaxTokenFileBytes; absent otherwise.
std::optional<std::string> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return read_rest(fd.get());
}

bool is_single_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Reads the user's copy `name` inside `home`. The copy lies in a directory
// the user controls while the reader may be root (the copy_authtoken mode):
// it is opened relative to the home, never through a link, and only when it
// is a regular file with one link, so that nothing the user points it at
// (a device, a FIFO, a root-only file) is ever opened or read.
std::optional<std::string> read_user_copy(const std::string& home, const char* name) {
  UniqueFd dir(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::nullopt;
  struct stat before {};
  if (fstatat(dir.get(), name, &before, AT_SYMLINK_NOFOLLOW) != 0 ||
      !is_single_regular_file(before)) {
    return std::nullopt;
  }
  UniqueFd fd(::openat(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // Still the file looked at above, and still a regular file with one link.
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !is_single_regular_file(st) || st.st_dev != before.st_dev ||
      st.st_ino != before.st_ino) {
    return std::nullopt;
  }
  return read_rest(fd.get());
}

// C0 controls and DEL (CR, LF and NUL among them).
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The token in a file's content: the UTF-8 text without its leading and
// trailing white space (so without its final line end), neither empty nor
// holding a control character. A token goes into a request header as it is;
// an inner CR LF would add a header of its own.
std::optional<std::string> token_from_content(const std::optional<std::string>& content) {
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  std::string token = trim_unicode_whitespace(*content);
  if (token.empty() || has_control_character(token)) return std::nullopt;
  return token;
}

std::uint16_t discover_port(const DiscoveryConfig& config) {
  auto content = read_small_file(join_path(config.service_home, "velmora.port"));
  if (!content || !is_valid_utf8(*content)) return kDefaultServicePort;
  auto port = parse_port(trim_unicode_whitespace(*content));
  if (!port || *port == 0) return kDefaultServicePort;
  return *port;
}

std::optional<std::string> search_token(const std::optional<std::string>& home,
                                        const DiscoveryConfig& config) {
  if (home) {
    if (auto t = token_from_content(read_user_copy(*home, kPrimaryCopy))) return t;
    if (auto t = token_from_content(read_user_copy(*home, kSecondaryCopy))) return t;
  }
  auto token = read_token_file(join_path(config.service_home, "authtoken.secret"));
  if (token && home) {
    write_user_token_copy(*home, kSecondaryCopy, *token);
    write_user_token_copy(*home, kPrimaryCopy, *token);
  }
  return token;
}

EscalationOutcome privileged_copy(const std::optional<std::string>& home,
                                  const DiscoveryConfig& config) {
  if (!home || !config.executable) return EscalationOutcome::NotRun;
  const char* path_list = std::getenv("PATH");
  const bool terminal = config.terminal.value_or(::isatty(STDIN_FILENO) == 1);
  const bool pkexec_installed = !terminal && find_in_path("pkexec", path_list).has_value();
  const EscalationCommand command =
      escalation_command(terminal, pkexec_installed, *config.executable, *home);
  auto program = find_in_path(command.program, path_list);
  std::string error;
  if (!program) {
    error = "Command `" + command.program + "` not found";
  } else {
    SpawnResult started = spawn_child(SpawnRequest{*program, command.args});
    if (started.child) {
      return classify_escalation(command.program, wait_child(started.child->pid));
    }
    error = started.error;
  }
  std::fprintf(stderr, "ERROR: unable to escalate privileges: %s\n", error.c_str());
  std::fflush(stderr);
  return EscalationOutcome::Finished;
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> read_token_file(const std::string& path) {
  return token_from_content(read_small_file(path));
}

bool write_user_token_copy(const std::string& home, const char* name, const std::string& token) {
  UniqueFd dir(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  struct stat home_st {};
  if (fstat(dir.get(), &home_st) != 0) return false;
  // Whatever already has the name must be a regular file with one link
  // before it is opened at all: a FIFO or a device is never opened.
  struct stat existing {};
  if (fstatat(dir.get(), name, &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !is_single_regular_file(existing)) {
    return false;
  }
  // No O_TRUNC here: nothing is changed before the target has been checked.
  UniqueFd fd(::openat(dir.get(), name,
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  if (fchmod(fd.get(), 0600) != 0) return false;
  if (ftruncate(fd.get(), 0) != 0) return false;
  if (!write_all(fd.get(), token.data(), token.size())) return false;
  // Hand the copy to the home's owner; as an ordinary user this only works
  // for our own home, and its failure is harmless then.
  if (fchown(fd.get(), home_st.st_uid, home_st.st_gid) != 0 && geteuid() == 0) return false;
  return fchmod(fd.get(), 0600) == 0;
}

EscalationCommand escalation_command(bool terminal, bool pkexec_installed,
                                     const std::string& executable, const std::string& home) {
  if (!terminal && pkexec_installed) return {"pkexec", {executable, "copy_authtoken", home}};
  // "-k": ask for the password again instead of using cached credentials.
  return {"sudo", {"-k", "--", executable, "copy_authtoken", home}};
}

std::optional<TokenAndPort> get_auth_token_and_port(bool escalate,
                                                    const std::optional<std::string>& home,
                                                    const DiscoveryConfig& config) {
  return discover_auth_token_and_port(escalate, home, config).found;
}

Discovery discover_auth_token_and_port(bool escalate, const std::optional<std::string>& home,
                                       const DiscoveryConfig& config) {
  const std::uint16_t port = discover_port(config);
  if (auto token = search_token(home, config)) return {TokenAndPort{*token, port}};
  if (!escalate) return {};
  Discovery result;
  result.escalation = privileged_copy(home, config);
  if (auto token = search_token(home, config)) result.found = TokenAndPort{*token, port};
  return result;
}

}  // namespace velmora
