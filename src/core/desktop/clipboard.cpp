#include "core/desktop/clipboard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/process.h"

namespace velmora {
namespace {

// One run of the copy program: the text goes to its standard input only,
// never onto its command line.
bool run_copy_program(const std::string& program, std::vector<std::string> args,
                      const std::string& text) {
  SpawnRequest request;
  request.path = program;
  request.args = std::move(args);
  request.in = Stdio::Pipe;
  SpawnResult spawned = spawn_child(request);
  if (!spawned.child) return false;
  Child& child = *spawned.child;
  // The tray ignores SIGPIPE, so a program that died early gives EPIPE here.
  const bool written = write_all(child.in.get(), text.data(), text.size());
  child.in.reset();  // end of input
  const std::optional<int> status = wait_child(child.pid);
  return written && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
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

bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text,
                            std::atomic<int>& primary_failures) {
  // What Ctrl+V pastes decides whether the copy worked.
  if (!run_copy_program(program.path, program.clipboard_args, text)) return false;
  // The program copies, so a PRIMARY copy that fails again and again says
  // the session has no such selection (wl-copy: "does not seem to support
  // primary selection"); asking at every copy would only fail again. A
  // single failure may be passing: the next copy tries once more.
  if (primary_failures.load() < kPrimaryAttempts) {
    const bool primary = run_copy_program(program.path, program.primary_args, text);
    primary_failures.store(primary ? 0 : primary_failures.load() + 1);
  }
  return true;
}

bool copy_to_clipboard_with(const CopyProgram& program, const std::string& text) {
  std::atomic<int> primary_failures{0};
  return copy_to_clipboard_with(program, text, primary_failures);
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

}  // namespace velmora
