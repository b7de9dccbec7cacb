#include "gui/tray/heap_trim.h"

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "core/base/c_edge.h"

namespace {

constexpr guint kTrimDelaySeconds = 2;

// One per process, as the heap it trims.
std::atomic<bool> trim_pending{false};

// Everything free goes back: an idle tray allocates nothing (an unchanged
// answer is only compared), so pages kept for a next change would sit idle
// for as long as the service stays as it is.
gboolean trim(gpointer) {
  return velmora::at_c_edge("heap trim", G_SOURCE_REMOVE, [] {
    trim_pending.store(false);
    ::malloc_trim(0);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

extern "C" void tray_heap_plain_glib_allocator(const char* executable, char** argv) {
  if (std::getenv("G_SLICE") != nullptr) return;
  ::setenv("G_SLICE", "always-malloc", 1);
  ::execv(executable, argv);
  // Not restarted: the tray goes on with GLib's own caches.
  ::unsetenv("G_SLICE");
}

extern "C" void tray_heap_trim_soon(void) {
  if (trim_pending.exchange(true)) return;
  // Attached to the main context from whichever thread asks.
  GSource* source = g_timeout_source_new_seconds(kTrimDelaySeconds);
  g_source_set_priority(source, G_PRIORITY_LOW);
  g_source_set_callback(source, trim, nullptr, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}
