#include "core/tray/children.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/application_paths.h"
#include "core/base/c_edge.h"
#include "core/base/process.h"
#include "core/base/text.h"
#include "core/service/network_id.h"

namespace velmora {
namespace {

constexpr std::string_view kJoinMarker = "!!!JOIN";
constexpr std::size_t kNetworkIdBytes = 16;

// What a child watch needs to empty the slot of the child it reaped; the
// slot is held weakly, as the watch may outlive it.
struct SlotWatch {
  std::weak_ptr<Mutexed<ChildSlot>> slot;
  pid_t pid;
};

// Runs in the default main context when the child has ended (and GLib has
// collected it): the slot is emptied unless it already holds another.
void slot_child_ended(GPid pid, gint /*status*/, gpointer data) {
  auto* watch = static_cast<SlotWatch*>(data);
  at_c_edge("window ended", [&] {
    if (const auto slot = watch->slot.lock()) {
      auto guard = slot->lock();
      if (guard->pid == pid) guard->pid.reset();
    }
  });
  g_spawn_close_pid(pid);
}

// Fills an empty slot with a newly started child; a failed start leaves it
// empty so the action can be tried again.
void start_in_slot(const Shared<ChildSlot>& slot, const std::string& executable,
                   std::vector<std::string> args, bool watch) {
  auto guard = slot->lock();
  if (guard->pid) return;
  SpawnRequest request;
  request.path = executable;
  request.args = std::move(args);
  SpawnResult spawned = spawn_child(request);
  if (!spawned.child) return;
  const pid_t pid = spawned.child->pid;
  guard->pid = pid;
  // A closed window is collected when it ends, not when the loop next wakes
  // for something else.
  if (watch) {
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, slot_child_ended, new SlotWatch{slot, pid},
                           [](gpointer data) { delete static_cast<SlotWatch*>(data); });
  }
}

void reap_slot(const Shared<ChildSlot>& slot) {
  auto guard = slot->lock();
  if (guard->pid && try_reap(*guard->pid) == ReapState::Exited) guard->pid.reset();
}

void kill_slot(const Shared<ChildSlot>& slot) {
  auto guard = slot->lock();
  if (!guard->pid) return;
  const pid_t pid = *guard->pid;
  guard->pid.reset();
  kill_child(pid);
}

}  // namespace

void start_about_window(TrayContext& ctx, const std::string& version) {
  start_about_window(ctx, version, application_paths().application_path);
}

void start_about_window(TrayContext& ctx, const std::string& version,
                        const std::string& executable) {
  start_in_slot(ctx.about_child, executable, {"about", version}, ctx.reap_by_watch);
}

void start_chat_window(TrayContext& ctx) {
  start_chat_window(ctx, application_paths().application_path);
}

void start_chat_window(TrayContext& ctx, const std::string& executable) {
  start_in_slot(ctx.chat_child, executable, {"secure_chat"}, ctx.reap_by_watch);
}

void request_join_window(TrayContext& ctx) {
  request_join_window(ctx, application_paths().application_path);
}

void request_join_window(TrayContext& ctx, const std::string& executable) {
  // Only the main thread sets the flag, and only after seeing it false.
  if (ctx.join_prompt_open->load()) return;
  ctx.join_prompt_open->store(true);
  try {
    std::thread([executable, prompt_open = ctx.join_prompt_open, commands = ctx.commands,
                 join_child = ctx.join_child] {
      run_join_prompt(executable, prompt_open, *commands, join_child);
    }).detach();
  } catch (const std::system_error&) {
    ctx.join_prompt_open->store(false);
  }
}

void run_join_prompt(const std::string& executable, const AtomicFlag& join_prompt_open,
                     CommandChannel& commands, const Shared<ChildSlot>& join_child) {
  std::string out;
  bool ran = false;
  {
    SpawnRequest request;
    request.path = executable;
    request.args = {"join_prompt"};
    request.in = Stdio::Null;
    request.out = Stdio::Pipe;
    request.err = Stdio::Pipe;
    // Started under the slot's lock, so that a Quit at the same moment
    // either finds the window in its slot or comes before it was started.
    std::optional<Mutexed<ChildSlot>::Guard> slot;
    if (join_child) slot.emplace(join_child->lock());
    SpawnResult spawned = spawn_child(request);
    if (spawned.child && slot) (*slot)->pid = spawned.child->pid;
    slot.reset();
    if (spawned.child) {
      std::string err;  // read so the child never blocks on it, then dropped
      ran = read_both(spawned.child->out.get(), spawned.child->err.get(), out, err);
      spawned.child->out.reset();
      spawned.child->err.reset();
      // Out of the slot before it is collected: its number may be reused.
      if (join_child) {
        auto guard = join_child->lock();
        if (guard->pid == spawned.child->pid) guard->pid.reset();
      }
      wait_child(spawned.child->pid);
    }
  }
  join_prompt_open->store(false);
  if (!ran) return;

  const std::optional<std::string> id = parse_join_answer(out);
  if (!id || !is_network_id(*id)) return;
  commands.send(service_command::Join{*id});
}

std::optional<std::string> parse_join_answer(const std::string& output) {
  const std::string text = repair_utf8(output);
  const auto marker = text.find(kJoinMarker);
  if (marker == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(text).substr(marker + kJoinMarker.size());
  if (rest.size() < kNetworkIdBytes) return std::nullopt;
  // The text is valid UTF-8, so a boundary is anywhere but before a
  // continuation byte.
  if (rest.size() > kNetworkIdBytes &&
      (static_cast<unsigned char>(rest[kNetworkIdBytes]) & 0xC0) == 0x80) {
    return std::nullopt;
  }
  const std::string_view id = rest.substr(0, kNetworkIdBytes);
  // The answer is one line: a 15-character ID followed by its line end is
  // too short, not an ID ending in a newline.
  if (id.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

void reap_children(TrayContext& ctx) {
  reap_slot(ctx.about_child);
  reap_slot(ctx.chat_child);
}

void kill_children(TrayContext& ctx) {
  kill_slot(ctx.about_child);
  kill_slot(ctx.chat_child);
  kill_slot(ctx.join_child);
}

}  // namespace velmora
