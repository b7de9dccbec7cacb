// Giving freed heap back to the system. A menu update, and every answer to a
// panel that asks for the whole menu's layout, free tens of megabytes in
// small pieces spread over the heap at the scale of a big node; the
// allocator keeps those pages, so the tray's resident size would ratchet up
// with each. A trim shortly afterwards, once more than a working margin is
// free, keeps it near what the menu needs.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <memory>

namespace velmora {

class HeapTrimmer {
 public:
  // Watches the session bus the indicator exports its menu on, if any.
  HeapTrimmer();
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // Trims once, on the main loop, a moment from now, when the memory is back
  // with the allocator (a reply is freed once it went out, on GDBus's
  // thread). Requests meanwhile make no further trim. Any thread.
  void schedule() { schedule(pending_); }

 private:
  using Pending = std::shared_ptr<std::atomic<bool>>;
  static void schedule(const Pending& pending);

  // Shared with the bus filter and the scheduled trims, which may outlive
  // this object (a filter can run once more after its removal).
  Pending pending_ = std::make_shared<std::atomic<bool>>(false);
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
};

}  // namespace velmora
