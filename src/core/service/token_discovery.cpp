#include "core/service/token_discovery.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/base/file_paths.h"
#include "core/base/process.h"
#include "core/base/text.h"
#include "core/base/unique_fd.h"
#include "core/service/polkit_admin.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;
// The user's copies, inside the home directory.
constexpr const char* kPrimaryCopy = ".velMoraAuthToken";
constexpr const char* kSecondaryCopy = ".velmora-local-auth";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// Reads the user's copy `name` in the home open at `dir`. The copy lies in a
// directory the user controls while the reader may be root (the
// copy_authtoken mode): it is opened relative to the home, never through a
// link, and only when it is a regular file with one link owned by `owner`,
// so that nothing the user (or another user) points it at (a device, a
// FIFO, a root-only file, a planted copy) is ever opened or taken. A copy
// that others may read is closed to them first.
std::optional<std::string> read_user_copy(int dir, const char* name, uid_t owner) {
  struct stat before {};
  if (fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !is_single_regular_file(before) ||
      before.st_uid != owner) {
    return std::nullopt;
  }
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // Still the file looked at above, and still a regular file with one link.
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !is_single_regular_file(st) || st.st_dev != before.st_dev ||
      st.st_ino != before.st_ino || st.st_uid != owner) {
    return std::nullopt;
  }
  if ((st.st_mode & 077) != 0 && fchmod(fd.get(), 0600) != 0) return std::nullopt;
  return read_rest(fd.get());
}

UniqueFd open_home(const std::string& home) {
  return UniqueFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// To whom a copy written is handed: `uid`:`gid` when `hand_over`; failing to
// do so fails the write only when `must` (as root, where it always works).
struct Recipient {
  uid_t uid = 0;
  gid_t gid = 0;
  bool hand_over = false;
  bool must = false;
};

// Who the copies in a home open at `dir` are read from and written for,
// when the tray itself looks: ours, handed to the home's owner (which, for
// an ordinary user, only works for our own home and is harmless otherwise).
Recipient tray_recipient(int dir) {
  struct stat st {};
  if (fstat(dir, &st) != 0) return {::geteuid(), ::getegid(), false, false};
  return {st.st_uid, st.st_gid, true, ::geteuid() == 0};
}

std::string random_suffix() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    static std::atomic<std::uint64_t> counter{0};
    value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter++;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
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
  // A byte-order mark, as some editors put at the start, is no part of it
  // (nor are several: what is written back must read back the same).
  std::string token = trim_unicode_whitespace(*content);
  while (std::string_view(token).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    token = trim_unicode_whitespace(std::string_view(token).substr(kByteOrderMark.size()));
  }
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

std::string describe_errno(const std::string& path, int error) {
  return path + ": " + std::generic_category().message(error);
}

// Writes `token` as the copy `name` of the home open at `dir` (its path
// `home`), for `to`. Only into a file made here: a new name in the home
// (O_EXCL, never through a link), mode 0600 and handed to the recipient
// before a byte of the token is in it, then renamed over the copy's name.
// So a file that someone else made at the name first, and may hold open,
// never receives the token; and whatever already has the name must be a
// regular file with one link, or nothing is replaced.
bool write_copy_at(int dir, const std::string& home, const char* name, const std::string& token,
                   const Recipient& to, std::string* reason) {
  const std::string path = home + "/" + name;
  // Each failure says where and why, for the user who must fix it.
  auto fail = [&](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  struct stat existing {};
  if (fstatat(dir, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !is_single_regular_file(existing)) {
    return fail(path + ": not a regular file with a single link");
  }
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    temporary = std::string(name) + ".new-" + random_suffix();
    fd.reset(::openat(dir, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return fail(describe_errno(path, errno));
  auto fail_removing = [&](int error) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return fail(describe_errno(path, error));
  };
  if (fchmod(fd.get(), 0600) != 0) return fail_removing(errno);
  if (to.hand_over && fchown(fd.get(), to.uid, to.gid) != 0 && to.must) {
    return fail_removing(errno);
  }
  // A part of a token (a full disk) is never put in place.
  if (!write_all(fd.get(), token.data(), token.size()) || fsync(fd.get()) != 0) {
    return fail_removing(errno);
  }
  if (renameat(dir, temporary.c_str(), dir, name) != 0) return fail_removing(errno);
  return true;
}

// A user copy's token, unless it is the one the service rejected.
std::optional<std::string> user_copy_token(int dir, const char* name, uid_t owner,
                                           const std::string& rejected) {
  auto token = token_from_content(read_user_copy(dir, name, owner));
  if (token && !rejected.empty() && *token == rejected) return std::nullopt;
  return token;
}

std::optional<std::string> search_token(const std::optional<std::string>& home,
                                        const DiscoveryConfig& config, bool skip_rejected) {
  const std::string no_token;
  const std::string& rejected = skip_rejected ? config.rejected_token : no_token;
  UniqueFd dir;
  if (home) dir = open_home(*home);
  if (dir) {
    const uid_t ours = ::geteuid();
    if (auto t = user_copy_token(dir.get(), kPrimaryCopy, ours, rejected)) return t;
    if (auto t = user_copy_token(dir.get(), kSecondaryCopy, ours, rejected)) return t;
  }
  auto token = read_token_file(join_path(config.service_home, "authtoken.secret"));
  if (token && dir) {
    const Recipient to = tray_recipient(dir.get());
    write_copy_at(dir.get(), *home, kSecondaryCopy, *token, to, nullptr);
    write_copy_at(dir.get(), *home, kPrimaryCopy, *token, to, nullptr);
  }
  return token;
}

// Reads `fd` to its end, keeping the first kMaxTokenFileBytes of it.
std::string read_error_output(int fd) {
  std::string kept;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto size = static_cast<std::size_t>(n);
    if (kept.size() < kMaxTokenFileBytes) kept.append(buf, std::min(size, kMaxTokenFileBytes));
  }
  return kept;
}

struct PrivilegedCopy {
  EscalationOutcome outcome = EscalationOutcome::NotRun;
  std::string copy_failure;
  bool answered = false;  // pkexec ran and said how it went
};

PrivilegedCopy privileged_copy(const std::optional<std::string>& home,
                               const DiscoveryConfig& config) {
  if (!home || !config.executable) return {};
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
    // pkexec's answer is in its standard error as much as in its status
    // (see classify_escalation); sudo may ask on it, so it keeps ours.
    SpawnRequest request{*program, command.args};
    if (command.program == "pkexec") request.err = Stdio::Pipe;
    SpawnResult started = spawn_child(request);
    if (started.child) {
      std::string error_output;
      if (started.child->err) error_output = read_error_output(started.child->err.get());
      const auto status = wait_child(started.child->pid);
      // Only an answer of no needs to know whom polkit asked.
      const auto plain = classify_escalation(command.program, status, error_output);
      const bool administrator =
          (plain != EscalationOutcome::Declined && plain != EscalationOutcome::NotAuthorized) ||
          (config.administrator ? *config.administrator : current_user_is_polkit_admin());
      PrivilegedCopy copy{
          classify_escalation_for(command.program, status, error_output, administrator),
          {},
          command.program == "pkexec"};
      // What pkexec said goes on to our standard error (where the user of a
      // terminal, or a session log, sees it), once per wait for an agent.
      if (!(copy.outcome == EscalationOutcome::NoAgent && config.quiet_without_agent)) {
        write_all(STDERR_FILENO, error_output.data(), error_output.size());
      }
      if (copy.outcome == EscalationOutcome::CopyFailed) {
        copy.copy_failure = copy_failure_from_output(error_output);
      }
      return copy;
    }
    error = started.error;
  }
  std::fprintf(stderr, "ERROR: unable to escalate privileges: %s\n", error.c_str());
  std::fflush(stderr);
  return {EscalationOutcome::Finished, {}, false};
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

bool write_user_token_copy(const std::string& home, const char* name, const std::string& token,
                           std::string* reason) {
  UniqueFd dir = open_home(home);
  if (!dir) {
    if (reason != nullptr) *reason = describe_errno(home, errno);
    return false;
  }
  return write_copy_at(dir.get(), home, name, token, tray_recipient(dir.get()), reason);
}

CopyRequester copy_requester_from_environment() {
  CopyRequester requester;
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    requester.variable = variable;
    const std::string_view text = value;
    unsigned long long uid = 0;
    const bool digits = !text.empty() && text.size() <= 10 &&
                        text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) uid = std::stoull(std::string(text));
    // (uid_t)-1 means "no user" to the system calls.
    if (!digits || uid >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) {
      requester.invalid = true;
    } else {
      requester.uid = static_cast<uid_t>(uid);
    }
    return requester;
  }
  return requester;
}

CopyReport copy_token_into_home(const std::string& home, const CopyRequester& requester,
                                const DiscoveryConfig& config) {
  if (requester.invalid) {
    return {false, home + ": " + requester.variable + " does not name a user"};
  }
  // The home is judged on the directory opened, not on its path: a link to
  // another user's home is that user's home.
  UniqueFd dir = open_home(home);
  struct stat home_st {};
  if (!dir || fstat(dir.get(), &home_st) != 0) return {false, describe_errno(home, errno)};
  if (requester.uid && home_st.st_uid != *requester.uid) {
    return {false, home + ": not the home of the user who asked (owned by uid " +
                       std::to_string(home_st.st_uid) + ", asked by uid " +
                       std::to_string(*requester.uid) + ")"};
  }
  // Run by root itself, the home given is the home's owner's.
  const uid_t owner = requester.uid.value_or(home_st.st_uid);
  const Recipient to{owner, home_st.st_gid, true, ::geteuid() == 0};
  const std::string service_file = join_path(config.service_home, "authtoken.secret");
  const auto token = read_token_file(service_file);
  auto copy = [&](const char* name) {
    return token_from_content(read_user_copy(dir.get(), name, owner));
  };
  auto first_copy = [&] {
    if (auto t = copy(kPrimaryCopy)) return t;
    return copy(kSecondaryCopy);
  };
  if (!token) {
    if (first_copy()) return {true, {}};
    return {false, service_file + ": no access token could be read"};
  }
  // The copy the tray reads first is the service's token already: nothing
  // to change.
  if (first_copy() == token) return {true, {}};
  std::string failure;
  for (const char* name : {kSecondaryCopy, kPrimaryCopy}) {
    if (copy(name) == token) continue;
    std::string reason;
    if (!write_copy_at(dir.get(), home, name, *token, to, &reason) && failure.empty()) {
      failure = reason;
    }
  }
  if (first_copy() == token) return {true, {}};
  if (failure.empty()) failure = home + "/" + kPrimaryCopy + ": holds another token";
  return {false, failure};
}

std::string copy_failure_from_output(std::string_view error_output) {
  const std::string_view prefix = kCopyFailurePrefix;
  std::string found;
  std::size_t start = 0;
  while (start < error_output.size()) {
    std::size_t end = error_output.find('\n', start);
    if (end == std::string_view::npos) end = error_output.size();
    const std::string_view line = error_output.substr(start, end - start);
    if (line.substr(0, prefix.size()) == prefix) found = std::string(line.substr(prefix.size()));
    start = end + 1;
  }
  return repair_utf8(found);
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
  Discovery result;
  if (auto token = search_token(home, config, true)) {
    result.found = TokenAndPort{*token, port};
    return result;
  }
  if (!escalate) return result;
  if (config.before_asking) config.before_asking();
  PrivilegedCopy copy = privileged_copy(home, config);
  result.escalation = copy.outcome;
  result.copy_failure = std::move(copy.copy_failure);
  // A copy that finished holds the service's token, even one it rejected
  // before: it is read, and a further rejection counts.
  const bool skip_rejected = result.escalation != EscalationOutcome::Finished;
  if (auto token = search_token(home, config, skip_rejected)) {
    result.found = TokenAndPort{*token, port};
  } else if (copy.answered && result.escalation == EscalationOutcome::Finished) {
    // Allowed and ended well, yet nothing to read: as good as a failed copy,
    // never a silent wait.
    result.escalation = EscalationOutcome::CopyFailed;
  }
  if (result.escalation == EscalationOutcome::CopyFailed && result.copy_failure.empty()) {
    result.copy_failure = *home + "/" + kPrimaryCopy + ": no copy of the token was written";
  }
  return result;
}

}  // namespace velmora
