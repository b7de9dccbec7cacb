#include "gui/tray/heap_trim.h"

#include <glib.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>

namespace {

constexpr guint kTrimDelaySeconds = 2;
// Free memory the allocator may keep for the next large answer or update:
// trimming below it only makes the next one fault its pages back in. A rename
// at 200 networks of 200 routes frees about 50 MiB, which must go back.
constexpr std::size_t kKeptFreeBytes = 32u << 20;

// One per process, as the heap it trims.
std::atomic<bool> trim_pending{false};

gboolean trim(gpointer) {
  trim_pending.store(false);
  if (::mallinfo2().fordblks > kKeptFreeBytes) ::malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void tray_heap_trim_soon(void) {
  if (trim_pending.exchange(true)) return;
  // Attached to the main context from whichever thread asks.
  GSource* source = g_timeout_source_new_seconds(kTrimDelaySeconds);
  g_source_set_priority(source, G_PRIORITY_LOW);
  g_source_set_callback(source, trim, nullptr, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}
