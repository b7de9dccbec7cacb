// The tray process's handles that the menu's dispatcher, the child windows
// and the loop share. None of them reaches the service client: what the
// tray asks of the service goes over `commands` to the worker, which alone
// holds the client. Each handle is reference-counted and has its own lock
// (or is atomic); no thread ever holds two of the locks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>

#include "core/base/mutexed.h"
#include "core/service/command_channel.h"

namespace velmora {

// A slot holding at most one child window process.
struct ChildSlot {
  std::optional<pid_t> pid;
};

using AtomicFlag = std::shared_ptr<std::atomic<bool>>;

struct TrayContext {
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
  AtomicFlag join_prompt_open = std::make_shared<std::atomic<bool>>(false);
  Shared<ChildSlot> about_child = make_shared_mutexed<ChildSlot>();
  Shared<ChildSlot> chat_child = make_shared_mutexed<ChildSlot>();
  // The Join window while its runner waits for it, so that Quit ends it too.
  Shared<ChildSlot> join_child = make_shared_mutexed<ChildSlot>();
  // The About and chat windows are reaped by a child watch in the default
  // main context as soon as they end (the tray); otherwise by reap_children.
  bool reap_by_watch = false;
  AtomicFlag quit_requested = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmora
