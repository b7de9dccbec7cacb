#include "core/desktop/clipboard.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "core/base/background_queue.h"
#include "core/base/deadline.h"
#include "core/base/process.h"

namespace velmora {
namespace {

// One run of the copy program: the text goes to its standard input only,
// never onto its command line.
bool run_copy_program(const std::string& program, std::vector<std::string> args,
                      const std::string& text, std::chrono::milliseconds limit) {
  SpawnRequest request;
  request.path = program;
  request.args = std::move(args);
  request.in = Stdio::Pipe;
  SpawnResult spawned = spawn_child(request);
  if (!spawned.child) return false;
  Child& child = *spawned.child;
  // One limit for the whole run: a program that neither reads nor ends is
  // ended then. The tray ignores SIGPIPE, so a program that died early gives
  // EPIPE here.
  const Deadline deadline(limit);
  const bool written = write_all_until(child.in.get(), text.data(), text.size(), deadline);
  child.in.reset();  // end of input
  std::optional<int> status = wait_child_until(child.pid, deadline);
  if (!status) {
    kill_child(child.pid);
    wait_child(child.pid);
    return false;
  }
  return written && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Whether `program` (a reader of the selection) prints exactly `text` and
// ends with status 0 within `limit`; one that runs on is ended.
bool prints_text(const std::string& program, std::vector<std::string> args, const std::string& text,
                 std::chrono::milliseconds limit) {
  SpawnRequest request;
  request.path = program;
  request.args = std::move(args);
  request.in = Stdio::Null;
  request.out = Stdio::Pipe;
  request.err = Stdio::Null;
  SpawnResult spawned = spawn_child(request);
  if (!spawned.child) return false;
  Child& child = *spawned.child;
  const Deadline deadline(limit);
  std::string out;
  bool ended = false;
  while (!ended && out.size() <= text.size()) {
    pollfd ready{child.out.get(), POLLIN, 0};
    const int left = deadline.remaining_ms();
    if (left == 0 || ::poll(&ready, 1, left) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(child.out.get(), chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ended = n == 0;
      if (!ended) break;
    }
  }
  child.out.reset();
  std::optional<int> status = ended ? wait_child_until(child.pid, deadline) : std::nullopt;
  if (!status) {
    kill_child(child.pid);
    wait_child(child.pid);
    return false;
  }
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && out == text;
}

// Without arguments xclip fills only PRIMARY (middle click); Ctrl+V reads
// CLIPBOARD, so the text goes there first and then, as before, to PRIMARY.
CopyProgram xclip_program(std::string path) {
  return {std::move(path), {"-selection", "clipboard"}, {}};
}

}  // namespace

CopyProgram choose_copy_program(const char* wayland_display, bool wayland_copy_installed) {
  // Without an X server xclip cannot copy at all; wl-copy serves the
  // selections from a background process of its own, as xclip does.
  if (wayland_display != nullptr && *wayland_display != '\0' && wayland_copy_installed) {
    return {kWaylandCopyProgram,
            {},
            {"--primary"},
            kWaylandPasteProgram,
            {"--primary", "--no-newline"}};
  }
  return xclip_program(kCopyProgram);
}

namespace {

BackgroundQueue& copy_queue() {
  // While a hung program is waited out, later clicks wait their turn, the
  // latest ones kept. Never destroyed: its thread may outlive static
  // destruction.
  static auto* queue = new BackgroundQueue(4, "velmora-copy");
  return *queue;
}

}  // namespace

bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::atomic<int>& primary_failures, std::chrono::milliseconds limit) {
  // What Ctrl+V pastes decides whether the copy worked.
  if (!run_copy_program(program.path, program.clipboard_args, text, limit)) return false;
  // The program copies, so a PRIMARY copy that fails again and again says
  // the session has no such selection (wl-copy: "does not seem to support
  // primary selection"); asking at every copy would only fail again. A
  // single failure may be passing (GNOME on Wayland now and then refuses
  // one for a moment), so it is tried once more a moment later (this runs
  // on the copy thread, never on the main one).
  const bool read_back =
      !program.primary_reader.empty() && access(program.primary_reader.c_str(), X_OK) == 0;
  for (int attempt = 0; attempt < kPrimaryAttempts && primary_failures.load() < kPrimaryAttempts;
       ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kPrimaryRetryPause);
    if (!run_copy_program(program.path, program.primary_args, text, limit)) {
      primary_failures.store(primary_failures.load() + 1);
      continue;
    }
    primary_failures.store(0);
    // The program made it; whether the session kept it is read back, in
    // a moment (the copy's notice waits for it).
    if (!read_back || prints_text(program.primary_reader, program.primary_reader_args, text,
                                  std::min(limit, kPrimaryReadLimit)))
      break;
    // Rare, and what a report of a lost middle-click paste needs.
    std::fprintf(stderr, "velmora-ui: copy: the session did not keep the PRIMARY copy%s\n",
                 attempt + 1 < kPrimaryAttempts ? "; made again" : "");
  }
  return true;
}

bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::chrono::milliseconds limit) {
  std::atomic<int> primary_failures{0};
  return copy_to_clipboard_with(program, text, primary_failures, limit);
}

bool copy_to_clipboard_with(const std::string& program, const std::string& text) {
  return copy_to_clipboard_with(xclip_program(program), text);
}

bool copy_to_clipboard(const std::string& text) {
  const CopyProgram program =
      choose_copy_program(std::getenv("WAYLAND_DISPLAY"), access(kWaylandCopyProgram, X_OK) == 0);
  // What the session's selections are does not change while it lasts.
  static std::atomic<int> primary_failures{0};
  return copy_to_clipboard_with(program, text, primary_failures);
}

void copy_in_background(std::function<bool()> copy, CopyDone done) {
  auto shared_done = std::make_shared<CopyDone>(std::move(done));
  copy_queue().queue({[copy = std::move(copy), shared_done] {
                        const bool copied = copy && copy();
                        if (*shared_done) (*shared_done)(copied);
                      },
                      // A copy dropped for a later one failed as far as its
                      // click goes.
                      [shared_done] {
                        if (*shared_done) (*shared_done)(false);
                      },
                      ""});
}

void wait_for_copies() {
  copy_queue().wait_idle();
}

void copy_to_clipboard_in_background(std::string text, CopyDone done) {
  copy_in_background([text = std::move(text)] { return copy_to_clipboard(text); }, std::move(done));
}

}  // namespace velmora
