/*
 * Starts children through posix_spawn and exchanges data with them over pipes. spawn_child
 * prepares descriptors, signal state and arguments, then returns the parent's pipe ends in a
 * Child; the caller writes input, drains output with read_both and collects the process with a
 * waiting function. Once a wait has reported a pid as ended, it must not be waited for or killed
 * again, since the system may reuse the number.
 */
#include "core/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

extern char** environ;

namespace velmora {
namespace {

// Pairs init with destroy, so the early returns in spawn_child release the action list too.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Both ends are close-on-exec. The dup2 made in the child yields a copy without that flag, which
// is what survives the exec.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

}  // namespace

SpawnResult spawn_child(const SpawnRequest& request) {
  SpawnResult result;
  FileActions actions;
  UniqueFd in_r, in_w, out_r, out_w, err_r, err_w;

  // `child_reads` picks the end the child gets: the read end for standard input, the write end for
  // output and errors. Inherit adds no action, so the parent's descriptor is kept.
  auto plan = [&](Stdio how, int target, UniqueFd& read_end, UniqueFd& write_end,
                  bool child_reads) {
    if (how == Stdio::Null) {
      posix_spawn_file_actions_addopen(&actions.fa, target, "/dev/null",
                                       child_reads ? O_RDONLY : O_WRONLY, 0);
    } else if (how == Stdio::Pipe) {
      if (!make_pipe(read_end, write_end)) return false;
      posix_spawn_file_actions_adddup2(&actions.fa, child_reads ? read_end.get() : write_end.get(),
                                       target);
    }
    return true;
  };
  if (!plan(request.in, STDIN_FILENO, in_r, in_w, true) ||
      !plan(request.out, STDOUT_FILENO, out_r, out_w, false) ||
      !plan(request.err, STDERR_FILENO, err_r, err_w, false)) {
    result.error = std::strerror(errno);
    return result;
  }
  // The child keeps only its standard descriptors: whatever else this
  // process has open (sockets carrying the token, another child's pipes) is
  // closed in the child before it runs, close-on-exec or not.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions.fa, STDERR_FILENO + 1); rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }

  SpawnAttr attr;
  sigset_t defaults;
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly. Both
  // attributes take effect only through the flags set below.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr.attr, &defaults);
  posix_spawnattr_setsigmask(&attr.attr, &empty);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(request.path);
  for (const auto& a : request.args) storage.push_back(a);
  std::vector<char*> argv;
  // The pointers are taken once `storage` is complete; adding a string afterwards could move the
  // others and leave argv dangling.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, request.path.c_str(), &actions.fa, &attr.attr, argv.data(), environ);
  if (rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }
  // Only the parent's ends move out. The child's ends close when this function returns; a write
  // end kept open here would stop a reader of `out` or `err` from ever seeing the end.
  Child child;
  child.pid = pid;
  child.in = std::move(in_w);
  child.out = std::move(out_r);
  child.err = std::move(err_r);
  result.child = std::move(child);
  return result;
}

// The result is the raw waitpid status, to be taken apart with WIFEXITED, WEXITSTATUS and the
// like, not an exit code.
std::optional<int> wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

std::optional<int> wait_child_until(pid_t pid, const Deadline& deadline) {
  // A child's end wakes no descriptor here without a pidfd; a short sleep
  // between looks keeps the answer within a few milliseconds.
  constexpr int kLookEveryMs = 5;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    // Tested after the look at the child, so one that has already ended is reported even when the
    // deadline has passed.
    const int left = deadline.remaining_ms();
    if (left == 0) return std::nullopt;
    ::poll(nullptr, 0, left < kLookEveryMs ? left : kLookEveryMs);
  }
}

ReapState try_reap(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) return ReapState::Exited;
  if (r == 0) return ReapState::Running;
  return ReapState::Failed;
}

void kill_child(pid_t pid) {
  // kill treats 0 and negative numbers as process groups, and -1 as every process it may signal; a
  // default Child holds -1.
  if (pid > 0) ::kill(pid, SIGKILL);
}

std::optional<std::string> find_in_path(const std::string& name, const char* path_list) {
  if (path_list == nullptr) return std::nullopt;
  std::stringstream dirs(path_list);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: if 4096 of 10000 bytes go out, the next round starts at byte
    // 4096 with 5904 left.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all_until(int fd, const void* data, std::size_t size, const Deadline& deadline) {
  // The flag belongs to the open file description, so it stays set after the return and also shows
  // through duplicates of `fd`.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full pipe or socket leads here, the one place the deadline is consulted. wait_ready also
      // returns true on a hang-up or error, which the next write then reports.
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  // poll skips entries with a negative descriptor; the same mark is used below for a stream that
  // has reached its end.
  if (out_fd < 0) fds[0].fd = -1;
  if (err_fd < 0) fds[1].fd = -1;
  char buf[4096];
  while (open_count > 0) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, POLLHUP included, so data left in a closed pipe is still taken
      // before read returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // Moves on to the other descriptor; the next poll reports this one again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  return true;
}

}  // namespace velmora
