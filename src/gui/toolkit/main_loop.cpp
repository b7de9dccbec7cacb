// Start-up, main loop, quitting and timers of the toolkit.
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>

#include "gui/toolkit/control.h"

namespace {

using velmora::ui::at_c_edge;

struct ShouldQuitHandler {
  int (*fn)(void*) = nullptr;
  void* data = nullptr;
};

// The one quit-request handler of the process, as the toolkit defines it.
ShouldQuitHandler should_quit_handler;

struct TimerCall {
  int (*fn)(void*);
  void* data;
};

struct QueuedCall {
  void (*fn)(void*);
  void* data;
};

gboolean on_timer_source(gpointer call) {
  auto* timer = static_cast<TimerCall*>(call);
  // A timer whose handler failed stays: the next turn may do its work.
  const int again = at_c_edge("a window's timer", 1, [&] { return timer->fn(timer->data); });
  return again != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean on_queued_source(gpointer call) {
  auto* queued = static_cast<QueuedCall*>(call);
  at_c_edge("a call queued to a window's main loop", [&] { queued->fn(queued->data); });
  return G_SOURCE_REMOVE;
}

gboolean on_quit_source(gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Another client may destroy one of our windows at any moment (xdotool, a
// task manager); until GDK has read the DestroyNotify, a redraw of the entry's
// blinking cursor, say, still names the window, and GDK ends the process with
// status 1 at the first X error that no trap catches. No request of these
// windows has an outcome we act on, so one trap, never popped, catches every
// X error for the life of the process.
void ignore_x_errors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_error_trap_push(display);
}

}  // namespace

const char* uiInit(uiInitOptions* /*options*/) {
  if (gtk_init_check(nullptr, nullptr)) {
    ignore_x_errors();
    ui_install_style();
    return nullptr;
  }
  // GTK gives no reason; without a display this is the only one there is.
  const char* display = gdk_get_display_arg_name();
  if (display == nullptr) display = std::getenv("DISPLAY");
  const std::string message =
      std::string("cannot open display: ") + (display != nullptr ? display : "");
  return g_strdup(message.c_str());
}

void uiFreeInitError(const char* err) {
  g_free(const_cast<char*>(err));
}

void uiUninit() {
  should_quit_handler = {};
}

void uiMain() {
  gtk_main();
}

void uiQuit() {
  // Queued, so that a handler asking to quit finishes before the loop ends.
  g_idle_add(on_quit_source, nullptr);
}

void uiOnShouldQuit(int (*f)(void* data), void* data) {
  should_quit_handler = {f, data};
}

void uiRequestQuit() {
  // Without a handler nothing agrees to quit, so the loop goes on.
  const ShouldQuitHandler handler = should_quit_handler;
  // A handler that failed did not agree.
  if (handler.fn != nullptr &&
      at_c_edge("a window's quit request", 0, [&] { return handler.fn(handler.data); }) != 0) {
    uiQuit();
  }
}

void uiTimer(int milliseconds, int (*f)(void* data), void* data) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds < 0 ? 0 : milliseconds),
                     on_timer_source, new TimerCall{f, data},
                     [](gpointer call) { delete static_cast<TimerCall*>(call); });
}

void uiQueueMain(void (*f)(void* data), void* data) {
  // May be called from any thread: GLib's default context is thread-safe.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_queued_source, new QueuedCall{f, data},
                  [](gpointer call) { delete static_cast<QueuedCall*>(call); });
}
