#include "core/desktop/clipboard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "core/base/background_queue.h"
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
    return {kWaylandCopyProgram, {}, {"--primary"}};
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
  for (int attempt = 0; primary_failures.load() < kPrimaryAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kPrimaryRetryPause);
    if (run_copy_program(program.path, program.primary_args, text, limit)) {
      primary_failures.store(0);
      break;
    }
    primary_failures.store(primary_failures.load() + 1);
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
