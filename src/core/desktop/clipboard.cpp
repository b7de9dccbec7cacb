#include "core/desktop/clipboard.h"

#include <sys/wait.h>

#include <vector>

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

}  // namespace

bool copy_to_clipboard_with(const std::string& program, const std::string& text) {
  // Without arguments xclip fills only PRIMARY (middle click); Ctrl+V reads
  // CLIPBOARD, so the text goes there first and then, as before, to PRIMARY.
  return run_copy_program(program, {"-selection", "clipboard"}, text) &&
         run_copy_program(program, {}, text);
}

bool copy_to_clipboard(const std::string& text) {
  return copy_to_clipboard_with(kCopyProgram, text);
}

}  // namespace velmora
