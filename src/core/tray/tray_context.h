// The shared objects of the tray process. Each is reference-counted and has
// its own lock (or is atomic); no thread ever holds two of the locks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/mutexed.h"
#include "core/service/service_client.h"

namespace velmora {

// A slot holding at most one child window process.
struct ChildSlot {
  std::optional<pid_t> pid;
};

using AtomicFlag = std::shared_ptr<std::atomic<bool>>;

struct TrayContext {
  SharedClient client;
  ChangeFlag changed;  // the client's change flag, swapped by the tray loop
  Shared<std::vector<std::string>> pending_join_ids =
      make_shared_mutexed<std::vector<std::string>>();
  AtomicFlag join_prompt_open = std::make_shared<std::atomic<bool>>(false);
  Shared<std::set<std::string>> sso_notified = make_shared_mutexed<std::set<std::string>>();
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
