// Starting, waiting for, reaping and killing child processes. Children start
// with SIGPIPE at its default disposition and an empty signal mask, whatever
// the parent ignores or blocks, and with no descriptor but 0, 1 and 2.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/deadline.h"
#include "core/base/unique_fd.h"

namespace velmora {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnRequest {
  std::string path;               // executable, used as is (no PATH search)
  std::vector<std::string> args;  // arguments after argument zero
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

struct Child {
  pid_t pid = -1;
  UniqueFd in;   // write end, when `in` was Stdio::Pipe
  UniqueFd out;  // read end, when `out` was Stdio::Pipe
  UniqueFd err;  // read end, when `err` was Stdio::Pipe
};

struct SpawnResult {
  std::optional<Child> child;
  std::string error;  // set when child is absent
};

SpawnResult spawn_child(const SpawnRequest& request);

// Waits for the child to end; returns its wait status, or absent on error.
std::optional<int> wait_child(pid_t pid);

// Waits for the child to end until `deadline`; its wait status, or absent
// when the time ran out (the child is left running) or on error.
std::optional<int> wait_child_until(pid_t pid, const Deadline& deadline);

enum class ReapState { Exited, Running, Failed };
// Polls without waiting; an exited child's status is collected and discarded.
ReapState try_reap(pid_t pid);

// Sends SIGKILL; does not wait.
void kill_child(pid_t pid);

// The first existing, executable regular file named `name` in the
// directories of `path_list` (colon-separated); empty and relative entries
// are skipped.
std::optional<std::string> find_in_path(const std::string& name, const char* path_list);

// Writes all of `data`, retrying partial and interrupted writes.
bool write_all(int fd, const void* data, std::size_t size);

// The same against `deadline`: `fd` is made non-blocking, and a reader that
// stops reading cannot hold the writer past the time. False on time-out.
bool write_all_until(int fd, const void* data, std::size_t size, const Deadline& deadline);

// Reads both descriptors to their ends at once (neither pipe can fill up
// and block the writer). False on a read or poll error.
bool read_both(int out_fd, int err_fd, std::string& out, std::string& err);

}  // namespace velmora
