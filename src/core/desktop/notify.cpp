#include "core/desktop/notify.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/glib_ptr.h"
#include "core/desktop/session_bus.h"

namespace velmora {
namespace {

// A notification server that accepts the connection and never answers must
// not freeze the tray: the whole exchange gets this long.
constexpr int kNotifyTimeoutMs = 5000;

using CancellablePtr = GObjectPtr<GCancellable>;
using ConnectionPtr = GObjectPtr<GDBusConnection>;

// Cancels `cancellable` when the time is up, unless dismissed first (by
// going out of scope). Without a thread the exchange simply has no limit
// beyond the call's own time-out.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds limit) {
    try {
      thread_ = std::thread([this, cancellable, limit] {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, limit, [this] { return dismissed_; })) {
          g_cancellable_cancel(cancellable);
        }
      });
    } catch (const std::system_error&) {
    }
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      dismissed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dismissed_ = false;
  std::thread thread_;
};

// Whether the server renders markup in bodies ("body-markup" among its
// capabilities). One that does not say so, or cannot be asked, shows bodies
// as plain text.
bool server_renders_body_markup(GDBusConnection* connection, GCancellable* cancellable) {
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, cancellable, nullptr));
  if (!reply) return false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(capabilities);
  return markup;
}

void send_notification(const std::string& address, const std::string& body) {
  CancellablePtr cancellable(g_cancellable_new());
  Deadline deadline(cancellable.get(), std::chrono::milliseconds(kNotifyTimeoutMs));

  // A new connection per notification; none is shared or kept.
  ConnectionPtr connection = connect_to_bus(address, cancellable.get());
  if (!connection) return;

  // Bodies hold texts from the service (network IDs): a server that renders
  // markup must be given them escaped. D-Bus strings must be valid UTF-8
  // (without NUL).
  const bool markup = server_renders_body_markup(connection.get(), cancellable.get());
  GCharPtr valid_body(g_utf8_make_valid((markup ? escape_body_markup(body) : body).c_str(), -1));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Velmora", 0u, "", "", valid_body.get(), &actions, &hints,
                    -1),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, cancellable.get(), nullptr));
  g_dbus_connection_close_sync(connection.get(), cancellable.get(), nullptr);
}

// The notifications waiting for the sender thread, which is started with the
// first one and lives as long as the process.
class NotificationSender {
 public:
  void queue(std::string address, std::string body) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        return;  // no thread, no notification: they are fire-and-forget
      }
    }
    waiting_.emplace_back(std::move(address), std::move(body));
    ++queued_;
    wake_.notify_all();
  }

  void wait_until_sent() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    wake_.wait(lock, [&] { return sent_ >= target; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !waiting_.empty(); });
      auto [address, body] = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      send_notification(address, body);
      lock.lock();
      ++sent_;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> waiting_;  // bus address, body
  std::uint64_t queued_ = 0;
  std::uint64_t sent_ = 0;
  bool started_ = false;
};

NotificationSender& sender() {
  // Never destroyed: its detached thread may outlive static destruction.
  static NotificationSender* instance = new NotificationSender;
  return *instance;
}

}  // namespace

std::string escape_body_markup(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void notify(const std::string& body) {
  // The bus is the one of the moment of the call, as if it were sent at once.
  std::optional<std::string> address = session_bus_address();
  if (!address) return;
  sender().queue(std::move(*address), body);
}

void wait_for_notifications() {
  sender().wait_until_sent();
}

std::string sso_notification_body(const std::string& network_id) {
  return "Velmora network " + network_id +
         " requires SSO authentication. Select 'Open SSL Login URL' to proceed.";
}

}  // namespace velmora
