// Notifications over a private session bus with a notification server of
// the test's own, and without any bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/glib_ptr.h"
#include "core/base/process.h"
#include "core/desktop/clipboard.h"
#include "core/desktop/notify.h"
#include "core/shell/app_identity.h"
#include "core/tray/compose_menu.h"
#include "menu_fixture.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

using testing::ScopedEnv;

// A session bus daemon of the test's own, stopped by its PID.
class PrivateBus {
 public:
  // `activation` false: a bus that starts no service for a name nobody owns
  // (the machine's notification daemons are activatable on a session bus).
  explicit PrivateBus(bool activation = true) {
    SpawnRequest request;
    request.path = "/usr/bin/dbus-daemon";
    request.args = {"--session", "--nofork", "--print-address=1"};
    if (!activation) {
      config_dir_.write(
          "bus.conf",
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
          "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
          "<busconfig><type>session</type><listen>unix:path=" +
              config_dir_.file("bus") +
              "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>");
      request.args = {"--config-file=" + config_dir_.file("bus.conf"), "--nofork",
                      "--print-address=1"};
    }
    request.out = Stdio::Pipe;
    request.err = Stdio::Null;  // start-up warnings (fd limits) would clutter the output
    SpawnResult spawned = spawn_child(request);
    if (!spawned.child) return;
    pid_ = spawned.child->pid;
    char c;
    while (::read(spawned.child->out.get(), &c, 1) == 1 && c != '\n') address_ += c;
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  TempDir config_dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Owns org.freedesktop.Notifications on the bus and records each Notify
// call's arguments as GVariant text. GetCapabilities answers what
// set_capabilities set last ("body" at first), or an error when that is
// absent.
class NotificationServer {
 public:
  explicit NotificationServer(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~NotificationServer() {
    hold_replies(false);
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owns_name() const { return owns_name_; }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  void set_capabilities(std::optional<std::vector<std::string>> capabilities) {
    std::lock_guard lock(mutex_);
    capabilities_ = std::move(capabilities);
  }
  // While held, Notify calls are recorded and left unanswered (a server that
  // never answers); releasing answers them.
  void hold_replies(bool hold) {
    std::vector<GDBusMethodInvocation*> held;
    {
      std::lock_guard lock(mutex_);
      holding_ = hold;
      if (!hold) held.swap(held_);
    }
    for (GDBusMethodInvocation* invocation : held) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }
  }

 private:
  // GDBus checks incoming arguments against these signatures before it runs the handler, so a
  // Notify call with other types is answered with an error and never recorded.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
      "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<NotificationServer*>(self_ptr);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      std::lock_guard lock(self->mutex_);
      if (!self->capabilities_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "no capabilities today");
        return;
      }
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const std::string& capability : *self->capabilities_) {
        g_variant_builder_add(&list, "s", capability.c_str());
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
      return;
    }
    gchar* text = g_variant_print(parameters, TRUE);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::string(method) + text);
      if (self->holding_) {
        self->held_.push_back(invocation);
        g_free(text);
        return;
      }
    }
    g_free(text);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
  }

  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // Must come before the object is registered: GDBus delivers method calls to the context that
    // is the thread's default at registration, and the loop below runs that one.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of its own rather than GLib's shared one, so closing it at the end cannot
    // affect other users of the bus in this process. The message bus flag makes GDBus send the
    // Hello that a bus requires before other calls.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    guint registration = 0;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Without a connection the code still goes on to set `ready_`, or the constructor would wait
    // forever. The tests then see owns_name() return false.
    if (connection != nullptr) {
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so no call can reach the name while
      // there is nothing to handle it.
      registration =
          g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // In the D-Bus protocol a reply of 1 means primary owner. The request's flag 4 asks not to
        // be queued behind another owner, so a taken name fails at once.
        owns_name_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    if (connection != nullptr) {
      g_dbus_connection_unregister_object(connection, registration);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
  }

  std::optional<std::vector<std::string>> capabilities_ = std::vector<std::string>{"body"};
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  bool owns_name_ = false;
  std::vector<std::string> calls_;
  bool holding_ = false;
  std::vector<GDBusMethodInvocation*> held_;
};

bool have_dbus_daemon() {
  return ::access("/usr/bin/dbus-daemon", X_OK) == 0;
}

// Each notification names the application the desktop knows: its icon and
// its desktop entry.
static_assert(std::string_view(kNotificationAppId) == kAppId);

TEST(DesktopNotify, SendsTheNotifyCallOnTheSessionBus) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.owns_name());

  notify("Copied network ID to clipboard.");
  notify("Copied network ID to clipboard.");  // a new notification each time
  notify(sso_notification_body("a1b2c3d4e5f60718"));
  wait_for_notifications();
  const std::string copied =
      "Notify('Velmora', uint32 0, 'io.velmora.VelmoraUI', '', 'Copied network ID to clipboard.', "
      "@as [], "
      "{'desktop-entry': <'io.velmora.VelmoraUI'>}, -1)";
  EXPECT_EQ(server.calls(),
            (std::vector<std::string>{
                copied, copied,
                "Notify('Velmora', uint32 0, 'io.velmora.VelmoraUI', '', \"Velmora network "
                "a1b2c3d4e5f60718 requires "
                "SSO authentication. Select 'Open SSL Login URL' to proceed.\", @as [], "
                "{'desktop-entry': <'io.velmora.VelmoraUI'>}, -1)"}));
}

TEST(DesktopNotify, BodiesAreEscapedForServersThatRenderMarkup) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  // A network ID as a hostile service could report it.
  const std::string body =
      sso_notification_body("<a href=\"file:///etc\">x</a><img src='y'/>&amp;");
  const std::string escaped =
      "Velmora network &lt;a href=\"file:///etc\"&gt;x&lt;/a&gt;&lt;img src='y'/&gt;&amp;amp; "
      "requires SSO authentication. Select 'Open SSL Login URL' to proceed.";
  using Capabilities = std::optional<std::vector<std::string>>;
  struct Case {
    Capabilities capabilities;
    std::string sent;
  } cases[] = {
      {Capabilities({"body"}), body},
      {Capabilities({}), body},
      {std::nullopt, body},  // a server that cannot tell
      {Capabilities({"body", "body-markup"}), escaped},
      {Capabilities({"body-markup", "body-hyperlinks", "body-images"}), escaped},
  };
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.owns_name());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.capabilities));
    server.set_capabilities(c.capabilities);
    server.clear_calls();
    notify(body);
    wait_for_notifications();
    GVariantPtr sent_text(g_variant_ref_sink(g_variant_new_string(c.sent.c_str())));
    GCharPtr quoted(g_variant_print(sent_text.get(), FALSE));
    EXPECT_EQ(server.calls(), std::vector<std::string>{
                                  "Notify('Velmora', uint32 0, 'io.velmora.VelmoraUI', '', " +
                                  std::string(quoted.get()) +
                                  ", @as [], {'desktop-entry': <'io.velmora.VelmoraUI'>}, -1)"});
  }
}

// Without a bus or a server a notification is dropped: it returns, and
// nothing is written anywhere (the tray has no log).
void expect_silent_notify(const std::string& body) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  notify(body);
  // Waits while the output is still captured, so a message written late is caught as well.
  wait_for_notifications();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DesktopNotify, NoBusIsSilent) {
  TempDir runtime;
  // Points at an empty directory, or the fallback to the runtime directory's bus could reach the
  // real desktop session and show the notification there.
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", nullptr);
    expect_silent_notify("nobody listens");  // no bus at all
  }
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.file("nothing")).c_str());
  expect_silent_notify("nobody listens");  // a bus address where nothing listens
}

TEST(DesktopNotify, NoServerOnTheBusIsSilent) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  PrivateBus bus;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  // Here connecting succeeds and the failure comes later, because nobody on the bus owns the
  // notification name.
  expect_silent_notify("no notification server on this bus");
}

TEST(DesktopNotify, RuntimeDirectoryBusIsUsedWithoutTheVariable) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  TempDir runtime;
  // A bus listening on the runtime directory's "bus" socket.
  const std::string config = runtime.file("bus.conf");
  runtime.write(
      "bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
      "<busconfig><type>session</type><listen>unix:path=" +
          runtime.file("bus") +
          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
          "<allow own=\"*\"/></policy></busconfig>");
  // PrivateBus is no use here because its arguments are fixed, and this daemon must listen on the
  // socket named in the configuration.
  SpawnRequest request;
  request.path = "/usr/bin/dbus-daemon";
  request.args = {"--config-file=" + config, "--nofork", "--print-address=1"};
  request.out = Stdio::Pipe;
  request.err = Stdio::Null;
  SpawnResult spawned = spawn_child(request);
  ASSERT_TRUE(spawned.child);
  std::string address;
  char c;
  while (::read(spawned.child->out.get(), &c, 1) == 1 && c != '\n') address += c;
  {
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // The server is given the printed address, while notify has only the runtime directory to go
    // by. A recorded call therefore proves that it found the `bus` socket there.
    NotificationServer server(address);
    ASSERT_TRUE(server.owns_name());
    notify("through the runtime directory");
    wait_for_notifications();
    EXPECT_EQ(server.calls().size(), 1u);
  }
  kill(spawned.child->pid, SIGTERM);
  waitpid(spawned.child->pid, nullptr, 0);
}

TEST(DesktopNotify, ServerThatNeverAnswersDoesNotHangTheCaller) {
  // A socket that accepts connections and never speaks: the exchange is
  // given up after its time limit.
  TempDir dir;
  const std::string path = dir.file("silent");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections from the backlog without an accept call, so the client
  // connects and then waits for an authentication reply that never comes.
  ASSERT_EQ(::listen(fd, 4), 0);
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str());
  notify("into the void");
  wait_for_notifications();  // returns while the socket still accepts
  ::close(fd);
}

std::string plain_call(const std::string& body) {
  return "Notify('Velmora', uint32 0, 'io.velmora.VelmoraUI', '', '" + body +
         "', @as [], {'desktop-entry': <'io.velmora.VelmoraUI'>}, -1)";
}

template <class Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// A server that does not answer holds one notification for up to 5 s; what
// comes meanwhile waits in a bounded queue, the newest kept.
TEST(DesktopNotify, ASilentServerLeavesABoundedQueue) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  PrivateBus bus;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.owns_name());
  server.hold_replies(true);
  notify("n0");
  ASSERT_TRUE(within(std::chrono::seconds(3), [&] { return server.calls().size() == 1; }));
  const int more = 40;
  for (int i = 1; i <= more; ++i) notify("n" + std::to_string(i));
  server.hold_replies(false);
  wait_for_notifications();
  std::vector<std::string> expected{plain_call("n0")};
  for (int i = more - static_cast<int>(kMostWaitingNotifications) + 1; i <= more; ++i) {
    expected.push_back(plain_call("n" + std::to_string(i)));
  }
  EXPECT_EQ(server.calls(), expected);
}

// Notifications raised while no server is on the bus are delivered once one
// is there, if they still hold then.
TEST(DesktopNotify, WhatNoServerTookIsDeliveredWhenOneComesBackIfItStillHolds) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  PrivateBus bus(false);
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  auto outage_over = std::make_shared<std::atomic<bool>>(false);
  notify("The service is not reachable.", [outage_over] { return !outage_over->load(); });
  notify("Copied network ID to clipboard.");
  notify("The login expires soon.", [] { return true; });
  wait_for_notifications();
  outage_over->store(true);  // over before any server is back: dropped
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.owns_name());
  const std::vector<std::string> expected{plain_call("Copied network ID to clipboard."),
                                          plain_call("The login expires soon.")};
  EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return server.calls().size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // nothing more comes
  EXPECT_EQ(server.calls(), expected);
}

TEST(DesktopNotify, CopyRowsAnnounceOnlyWhatHappened) {
  if (!have_dbus_daemon()) GTEST_SKIP() << "no /usr/bin/dbus-daemon";
  // Without a display xclip cannot take the selection (and a missing xclip
  // cannot start): every copy fails, and the rows must say so.
  ScopedEnv display("DISPLAY", nullptr);
  void (*old_sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
  PrivateBus bus;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.owns_name());

  TrayContext ctx;
  const auto rows = compose_menu(testing::make_snapshot(R"({"status":{"address":"abcdef0123"},
      "network":[{"id":"a1b2c3d4e5f60718","assignedAddresses":["10.147.17.5/24"],
                  "routes":[{"target":"10.0.0.0/8","via":"10.1.1.1"}]}]})"));
  for (const char* label :
       {"My Address:  abcdef0123 ",  // silent either way
        "Network ID:\t\t  a1b2c3d4e5f60718", "10.147.17.5/24", "10.0.0.0/8 via 10.1.1.1"}) {
    run_menu_command(testing::command_of(rows, label), ctx);
  }
  // The copies run on the copy thread; their notices follow them.
  wait_for_copies();
  signal(SIGPIPE, old_sigpipe);
  wait_for_notifications();

  const std::string failed =
      "Notify('Velmora', uint32 0, 'io.velmora.VelmoraUI', '', 'Could not copy to clipboard.', @as "
      "[], {'desktop-entry': <'io.velmora.VelmoraUI'>}, -1)";
  EXPECT_EQ(server.calls(), (std::vector<std::string>{failed, failed, failed}));
}

}  // namespace
}  // namespace velmora
