#include "gui/tray/tray_main.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/application_paths.h"
#include "core/base/c_edge.h"
#include "core/base/fatal.h"
#include "core/base/i18n.h"
#include "core/desktop/app_activation.h"
#include "core/desktop/bus_name.h"
#include "core/desktop/menu_host.h"
#include "core/desktop/notify.h"
#include "core/desktop/session_bus.h"
#include "core/service/service_client.h"
#include "core/service/service_snapshot.h"
#include "core/service/worker.h"
#include "core/shell/app_identity.h"
#include "core/tray/children.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_actions.h"
#include "core/tray/service_outage.h"
#include "core/tray/token_permission.h"
#include "core/tray/tray_context.h"
#include "gui/tray/host_notice.h"
#include "gui/tray/native_tray.h"
#include "gui/tray/status_glance.h"
#include "gui/tray/tray.h"
#include "gui/tray/tray_loop.h"

namespace velmora {
namespace {

// Blocks from this size up are mapped on their own (see tray_main).
constexpr int kLargeBlockBytes = 256 * 1024;

// The client, which the worker owns from here on. Not synchronised yet; its
// first look for the token may ask for a password, and that waits for
// `icon_up` (a dialog from a program with no icon in the panel is one users
// learn to refuse).
std::unique_ptr<ServiceWorker> create_service_worker(std::shared_ptr<LatestSnapshot> latest,
                                                     std::shared_future<void> icon_up) {
  ServiceClient::Options options = service_client_options(application_paths().network_cache_path,
                                                          application_paths().application_path);
  // Never silently: the user learns why the tray went away.
  options.on_budget_spent = [] { end_for_rejected_token(); };
  options.before_asking = [icon_up = std::move(icon_up)] { icon_up.wait(); };
  ServiceClient client(std::vector<std::string>{"status", "network"}, std::move(options));
  // A notice the last run gave and nobody acted on is given once more,
  // instead of a dialog nobody asked for.
  restore_token_permission_notice(
      client.escalation, token_permission_record_path(application_paths().application_home));
  return std::make_unique<ServiceWorker>(
      std::move(client),
      [latest = std::move(latest)](SnapshotPtr snapshot) { latest->publish(std::move(snapshot)); });
}

// A panel is about to show the menu: let it show the service's state of this
// moment rather than of the last poll.
void menu_opening(void* commands) {
  at_c_edge("menu opening", [&] { static_cast<CommandChannel*>(commands)->want_fresh_state(); });
}

// Answers to the panel, among them the reply to the Quit click itself, leave
// through GDBus's own thread; let them go out before the process ends.
void flush_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// The tray's own connection to the session bus, owning the application's
// well-known name for as long as the process lives, so that a second tray
// in the same session can tell. Null without a session bus: there is no
// session to share then.
GObjectPtr<GDBusConnection> claim_the_session() {
  const std::optional<std::string> address = session_bus_address();
  if (!address) return nullptr;
  GObjectPtr<GDBusConnection> bus = connect_to_bus(*address);
  if (claim_bus_name(bus.get(), kAppId) == NameClaim::Taken) {
    std::fprintf(stderr, "Velmora UI is already running in this session.\n");
    std::fflush(stderr);
    // Started from the menu there is no terminal to read that line: the
    // running tray shows its menu in a window instead.
    activate_running(bus.get(), kAppId);
    std::_Exit(0);
  }
  return bus;
}

// The session's signals (a logout's SIGHUP and SIGTERM, a terminal's Ctrl+C)
// end the tray as Quit does, with its windows and status 0. Handled in the
// main context, so the loop ends at the turn they wake.
void quit_on_signals(const AtomicFlag& quit_requested) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal,
        [](gpointer flag) -> gboolean {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          return G_SOURCE_CONTINUE;
        },
        quit_requested.get(), nullptr);
  }
}

}  // namespace

int tray_main() {
  // Before the service is touched or anything is shown: a second tray
  // would show a second icon and announce every login twice.
  const GObjectPtr<GDBusConnection> session = claim_the_session();

  // GDK probes OpenGL when it opens the display, which maps the GPU driver
  // into a process that never renders with it. Set before GTK starts and
  // before any other thread exists (setenv is not thread-safe); a value the
  // user set is kept.
  ::setenv("GDK_GL", "disable", 0);

  // Large blocks (an answer's bytes, the arrays of a big menu) come from and
  // go straight back to the system. By default the allocator raises this
  // threshold to the largest block freed, and a big node's answers and
  // menus then stay in the heap after each change.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);

  // The login notification's action needs a connection that outlives the
  // call, where the server's ActionInvoked reaches it: this one. Subscribed
  // here, on the main thread, so the action (which starts the browser as a
  // child) runs in the main context, inside tray_loop, like a menu click,
  // never on GDBus's or the notification sender's thread.
  if (session) keep_notification_actions_on(session.get());

  // Every state's icon is written at start-up; each is written again at a
  // refresh that finds it deleted.
  write_state_icons();

  TrayContext ctx;
  ctx.reap_by_watch = true;
  // Before any window can be opened: none may outlive the tray.
  quit_on_signals(ctx.quit_requested);
  // The worker publishes its snapshots here and wakes the main loop, which
  // may be asleep in tray_loop (g_main_context_wakeup may be called from any
  // thread).
  auto latest = std::make_shared<LatestSnapshot>([] { g_main_context_wakeup(nullptr); });
  std::promise<void> icon_up;
  std::unique_ptr<ServiceWorker> worker =
      create_service_worker(latest, icon_up.get_future().share());

  // The first menu shows the state as it is now (the waiting one), from a
  // snapshot taken before the worker's thread runs.
  StatusGlance glance(ctx.commands, outage_timings_from(std::getenv(kTestOutageVariable)));
  std::string installed_icon;
  std::unique_ptr<Tray> tray;
  {
    // Through the slot, so that it counts as the one composed last.
    latest->publish(worker->snapshot());
    const SnapshotPtr first = latest->take();
    glance.read(*first);
    installed_icon = glance.icon_path();
    // The worker synchronises at once, off the main thread, while the
    // indicator is made, and what it finds it publishes; the panel's calls
    // are answered while a dialog asks. It starts once the toolkit is up
    // (GTK sets and unsets environment variables while it starts), and a
    // password dialog waits for the indicator.
    if (tray_init_toolkit() == 0 && !start_worker(std::move(worker), ctx.commands, 10, 250)) {
      fatal("FATAL: unable to start the service worker thread");
    }
    tray = std::make_unique<Tray>(
        installed_icon, compose_shown_menu(*first),
        [&ctx](const MenuCommand& command) { run_menu_command(command, ctx); });
    icon_up.set_value();
  }
  glance.show();
  tray_on_menu_opening(menu_opening, ctx.commands.get());

  // A second start shows the menu in a window, as does the notice that
  // nothing on this desktop shows the icon.
  if (session) {
    export_activation(session.get(), kAppId, [](const std::string& startup_id) {
      tray_show_menu_window(startup_id.c_str());
    });
  }
  HostNotice host_notice(session.get());

  // Whether the panel draws a third menu level depends on which program
  // it is: once that is known (or changes), the worker publishes its state
  // again and the menu is composed anew from it.
  if (session) {
    follow_menu_host(session.get(), [commands = ctx.commands, latest] {
      commands->publish_again(latest->taken());
    });
  }
  while (tray_loop_turn(ctx, *latest, *tray, installed_icon, glance)) {
  }

  kill_children(ctx);
  tray.reset();
  flush_session_bus();
  // The worker and any join runner are not waited for; ending here skips
  // static destructors that those threads could still be using.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace velmora
