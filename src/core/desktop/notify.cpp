#include "core/desktop/notify.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/bidi_isolation.h"
#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"
#include "core/desktop/notification_actions.h"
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
class CancelOnTimeout {
 public:
  CancelOnTimeout(GCancellable* cancellable, std::chrono::milliseconds limit) {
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
  ~CancelOnTimeout() {
    {
      std::lock_guard lock(mutex_);
      dismissed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  CancelOnTimeout(const CancelOnTimeout&) = delete;
  CancelOnTimeout& operator=(const CancelOnTimeout&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dismissed_ = false;
  std::thread thread_;
};

// What the server says it can do (GetCapabilities). One that does not say,
// or cannot be asked, shows bodies as plain text and offers no actions.
struct Capabilities {
  bool body_markup = false;
  bool actions = false;
};

Capabilities server_capabilities(GDBusConnection* connection, GCancellable* cancellable) {
  Capabilities found;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, cancellable, nullptr));
  if (!reply) return found;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) found.body_markup = true;
    if (g_strcmp0(capability, "actions") == 0) found.actions = true;
  }
  g_variant_iter_free(capabilities);
  return found;
}

// The key of the one action a notification may offer. A named action, shown
// by servers as a button with its label, rather than "default", which most
// servers bind to a click on the bubble without showing anything: the body
// asks the user to select something by name, so it must be seen.
constexpr char kActionKey[] = "open";

// The key of a notification's action number `index` (from 0): the first is
// kActionKey, the others that key with their number.
std::string action_key(std::size_t index) {
  return index == 0 ? std::string(kActionKey)
                    : std::string(kActionKey) + "-" + std::to_string(index + 1);
}

// The index of our action `key`, if it is one.
std::optional<std::size_t> action_index(const char* key) {
  const std::string text = key != nullptr ? key : "";
  if (text == kActionKey) return 0;
  const std::string prefix = std::string(kActionKey) + "-";
  if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return std::nullopt;
  std::size_t number = 0;
  for (char c : text.substr(prefix.size())) {
    if (c < '0' || c > '9' || number > 1000) return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (number < 2) return std::nullopt;
  return number - 1;
}

// Whether a call failed because no notification server was on the bus (and
// none could be started for it): the bus answered for it.
bool no_server_error(const GError* error) {
  if (error == nullptr) return false;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return true;
  }
  // The server went away during the call.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
}

// One "Notify" call; the server's id for the notification, or nothing
// (`no_server`, when given, says whether for want of a server).
std::optional<guint32> call_notify(GDBusConnection* connection, GCancellable* cancellable,
                                   const Capabilities& capabilities, const std::string& body,
                                   const std::vector<NotificationAction>* offered,
                                   bool resident = false, bool* no_server = nullptr) {
  // Bodies hold texts from the service (network IDs): a server that renders
  // markup must be given them escaped. D-Bus strings must be valid UTF-8
  // (without NUL).
  GCharPtr valid_body(
      g_utf8_make_valid((capabilities.body_markup ? escape_body_markup(body) : body).c_str(), -1));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (std::size_t i = 0; offered != nullptr && i < offered->size(); ++i) {
    GCharPtr valid_label(g_utf8_make_valid((*offered)[i].label.c_str(), -1));
    g_variant_builder_add(&actions, "s", action_key(i).c_str());
    g_variant_builder_add(&actions, "s", valid_label.get());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kNotificationAppId));
  // One the user must still find later: kept after its action is picked,
  // where the server knows the hint, and never expired.
  if (resident) g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Velmora", 0u, kNotificationAppId, "", valid_body.get(),
                    &actions, &hints, resident ? 0 : -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, cancellable, &raw_error));
  const GErrorPtr error(raw_error);
  if (no_server != nullptr) *no_server = no_server_error(error.get());
  if (!reply) return std::nullopt;
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  return id;
}

// What became of one notification.
enum class Delivery { Delivered, NoServer, Failed };

Delivery send_notification(const std::string& address, const std::string& body) {
  CancellablePtr cancellable(g_cancellable_new());
  CancelOnTimeout timeout(cancellable.get(), std::chrono::milliseconds(kNotifyTimeoutMs));

  // A new connection per notification; none is shared or kept.
  ConnectionPtr connection = connect_to_bus(address, cancellable.get());
  if (!connection) return Delivery::Failed;
  const Capabilities capabilities = server_capabilities(connection.get(), cancellable.get());
  bool no_server = false;
  const bool sent = call_notify(connection.get(), cancellable.get(), capabilities, body, nullptr,
                                false, &no_server)
                        .has_value();
  g_dbus_connection_close_sync(connection.get(), cancellable.get(), nullptr);
  return sent ? Delivery::Delivered : no_server ? Delivery::NoServer : Delivery::Failed;
}

// Whether a notification server owns its name on `bus` now.
bool server_present(GDBusConnection* bus) {
  CancellablePtr cancellable(g_cancellable_new());
  CancelOnTimeout timeout(cancellable.get(), std::chrono::milliseconds(kNotifyTimeoutMs));
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, cancellable.get(), nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

using Action = PendingNotificationActions::Action;

// One notification waiting for the sender thread.
struct Queued {
  std::string address;  // plain: the bus of the moment of the call
  std::string body;
  // With actions: sent over the kept connection.
  std::vector<NotificationAction> actions;
  bool resident = false;
  StillHolds holds;  // asked before a kept one is delivered late
};

// How often, while notifications wait for a server to come back, the bus is
// asked whether one is there.
constexpr std::chrono::milliseconds kServerLookEvery{1000};

// Runs `action` in `context` from any thread: queued there as an idle
// source, which wakes the context's loop.
void run_in_context(GMainContext* context, Action action) {
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        at_c_edge("notification action", [data] { (*static_cast<Action*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new Action(std::move(action)), [](gpointer data) { delete static_cast<Action*>(data); });
}

// The notifications waiting for the sender thread, which is started with the
// first one and lives as long as the process, and the connection and the
// pending actions of those that offer one.
class NotificationSender {
 public:
  void queue(Queued notification) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        return;  // no thread, no notification: they are fire-and-forget
      }
    }
    // A server that never answers takes 5 s a notification: what comes
    // faster must not pile up. The oldest waiting one goes, never the one
    // notice the user must still act on.
    if (waiting_.size() >= kMostWaitingNotifications) {
      const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                       [](const Queued& q) { return !q.resident; });
      if (oldest != waiting_.end()) {
        waiting_.erase(oldest);
        ++sent_;  // dropped
      }
    }
    waiting_.push_back(std::move(notification));
    ++queued_;
    wake_.notify_all();
  }

  void wait_until_sent() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    wake_.wait(lock, [&] { return sent_ >= target; });
  }

  // Called once, before any notification with an action is queued.
  void keep(GDBusConnection* bus) {
    {
      std::lock_guard lock(mutex_);
      if (kept_bus_ || bus == nullptr) return;
      kept_bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
      // Signal callbacks are dispatched in the thread-default context of the
      // thread that subscribes, which is this one: the main context.
      action_context_ = g_main_context_ref_thread_default();
    }
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.Notifications",
                                       "org.freedesktop.Notifications", nullptr,
                                       "/org/freedesktop/Notifications", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    // What could not be delivered for want of a server goes out once one is
    // back.
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus",
                                       "org.freedesktop.Notifications", G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_owner_changed, this, nullptr);
  }

  bool keeps_a_connection() {
    std::lock_guard lock(mutex_);
    return kept_bus_ != nullptr;
  }

 private:
  // In the main context (see keep).
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer self_ptr) {
    at_c_edge("notification signal",
              [&] { static_cast<NotificationSender*>(self_ptr)->signalled(signal, parameters); });
  }

  void signalled(const gchar* signal, GVariant* parameters) {
    auto* self = this;
    guint32 id = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const gchar* key = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &key);
      const std::optional<std::size_t> index = action_index(key);
      if (!index) return;
      Action action;
      {
        std::lock_guard lock(self->mutex_);
        // Which of its actions, for the notification's dispatcher (which
        // may run later, when this signal came before its id was known).
        self->picked_[id] = *index;
        action = self->pending_.invoked(id);
        // A resident notification stays after its action: its others (or
        // the same again) can still be picked.
        if (!action) {
          if (auto it = self->resident_.find(id); it != self->resident_.end()) action = it->second;
        }
      }
      // Run unlocked, here on the main thread, as menu actions are.
      if (action) action();
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
      std::lock_guard lock(self->mutex_);
      self->pending_.closed(id);
      self->resident_.erase(id);
    }
  }

  // The action picked for notification `id` (the first when not known).
  std::size_t take_picked(guint32 id) {
    std::lock_guard lock(mutex_);
    std::size_t index = 0;
    if (auto it = picked_.find(id); it != picked_.end()) {
      index = it->second;
      picked_.erase(it);
    }
    return index;
  }

  // On the sender thread.
  Delivery send_with_action(Queued& notification) {
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    {
      std::lock_guard lock(mutex_);
      bus = kept_bus_.get();  // both kept for the process's life once set
      context = action_context_;
    }
    CancellablePtr cancellable(g_cancellable_new());
    CancelOnTimeout timeout(cancellable.get(), std::chrono::milliseconds(kNotifyTimeoutMs));
    const Capabilities capabilities = server_capabilities(bus, cancellable.get());
    bool no_server = false;
    if (!capabilities.actions) {
      const bool sent = call_notify(bus, cancellable.get(), capabilities, notification.body,
                                    nullptr, notification.resident, &no_server)
                            .has_value();
      return sent ? Delivery::Delivered : no_server ? Delivery::NoServer : Delivery::Failed;
    }
    {
      std::lock_guard lock(mutex_);
      pending_.sending();
    }
    const std::optional<guint32> id =
        call_notify(bus, cancellable.get(), capabilities, notification.body, &notification.actions,
                    notification.resident, &no_server);
    // One dispatcher per notification runs the action the user picked; the
    // actions themselves stay with the notification for a late delivery.
    Action dispatch;
    if (id) {
      dispatch = [this, id = *id, actions = notification.actions] {
        const std::size_t index = take_picked(id);
        if (index < actions.size() && actions[index].run) actions[index].run();
      };
    }
    Action early;
    {
      std::lock_guard lock(mutex_);
      if (id && notification.resident) resident_[*id] = dispatch;
      early = pending_.sent(id, std::move(dispatch));
    }
    // Invoked before the id was known here: never run on this thread, but
    // handed to the main context, where the signal would have run it.
    if (early) run_in_context(context, std::move(early));
    return id ? Delivery::Delivered : no_server ? Delivery::NoServer : Delivery::Failed;
  }

  // Without the kept connection (tests; a tray without a session bus of
  // its own) each bus the kept notifications were for is asked; those for a
  // bus that is gone are dropped.
  void look_for_servers(std::unique_lock<std::mutex>& lock) {
    std::set<std::string> addresses;
    for (const Queued& q : kept_) addresses.insert(q.address);
    lock.unlock();
    std::set<std::string> back;
    std::set<std::string> gone;
    for (const std::string& address : addresses) {
      ConnectionPtr connection = connect_to_bus(address);
      if (!connection) {
        gone.insert(address);
        continue;
      }
      if (server_present(connection.get())) back.insert(address);
      g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }
    lock.lock();
    std::erase_if(kept_, [&](const Queued& q) { return gone.count(q.address) != 0; });
    if (!back.empty()) release_kept(lock, &back);
  }

  // With the lock held: the kept notifications that still hold go out
  // first, in their order; the others are dropped. The question is asked
  // without the lock.
  void release_kept(std::unique_lock<std::mutex>& lock,
                    const std::set<std::string>* only_for = nullptr) {
    std::deque<Queued> kept;
    if (only_for == nullptr) {
      kept.swap(kept_);
    } else {
      std::deque<Queued> others;
      for (Queued& q : kept_) {
        (only_for->count(q.address) != 0 ? kept : others).push_back(std::move(q));
      }
      kept_.swap(others);
    }
    lock.unlock();
    std::deque<Queued> still;
    for (Queued& q : kept) {
      if (!q.holds || q.holds()) still.push_back(std::move(q));
    }
    lock.lock();
    // After what waits already: the count wait_until_sent waits for stays
    // in the order of the queue.
    for (Queued& q : still) {
      waiting_.push_back(std::move(q));
      ++queued_;
    }
  }

  // In the main context (see keep): a notification server took the name.
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer self_ptr) {
    at_c_edge("notification server watch",
              [&] { static_cast<NotificationSender*>(self_ptr)->server_named(parameters); });
  }

  void server_named(GVariant* parameters) {
    auto* self = this;
    const gchar* new_owner = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (new_owner == nullptr || *new_owner == '\0') return;
    std::lock_guard lock(self->mutex_);
    self->server_appeared_ = true;
    self->wake_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (kept_.empty()) {
        wake_.wait(lock, [&] { return !waiting_.empty(); });
      } else if (kept_bus_) {
        // The kept connection hears the server take its name.
        wake_.wait(lock, [&] { return !waiting_.empty() || server_appeared_; });
        if (waiting_.empty()) {
          server_appeared_ = false;
          release_kept(lock);
          continue;
        }
      } else if (!wake_.wait_for(lock, kServerLookEvery, [&] { return !waiting_.empty(); })) {
        // Nothing new: is a server back for what was kept?
        look_for_servers(lock);
        continue;
      }
      Queued notification = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      const Delivery delivery = !notification.actions.empty()
                                    ? send_with_action(notification)
                                    : send_notification(notification.address, notification.body);
      lock.lock();
      if (delivery == Delivery::NoServer) {
        // Kept for the server's return, as many as may wait.
        if (kept_.size() >= kMostWaitingNotifications) kept_.pop_front();
        kept_.push_back(std::move(notification));
      } else if (delivery == Delivery::Delivered && !kept_.empty()) {
        release_kept(lock);  // a server is there again
      }
      ++sent_;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> waiting_;
  // Not delivered for want of a server: sent again once one is there.
  std::deque<Queued> kept_;
  bool server_appeared_ = false;
  std::uint64_t queued_ = 0;
  std::uint64_t sent_ = 0;
  bool started_ = false;
  ConnectionPtr kept_bus_;
  GMainContext* action_context_ = nullptr;  // referenced for good, as kept_bus_
  PendingNotificationActions pending_;
  std::map<guint32, std::size_t> picked_;  // which action ActionInvoked named
  std::map<guint32, Action> resident_;     // resident ones, until closed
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
  notify(body, nullptr);
}

void notify(const std::string& body, StillHolds holds) {
  // The bus is the one of the moment of the call, as if it were sent at once.
  std::optional<std::string> address = session_bus_address();
  if (!address) return;
  sender().queue(Queued{std::move(*address), body, {}, false, std::move(holds)});
}

void keep_notification_actions_on(GDBusConnection* bus) {
  sender().keep(bus);
}

void notify_with_action(const std::string& body, const std::string& label,
                        std::function<void()> on_action, NotificationLife life, StillHolds holds) {
  std::vector<NotificationAction> actions;
  if (on_action) actions.push_back({label, std::move(on_action)});
  notify_with_actions(body, std::move(actions), life, std::move(holds));
}

void notify_with_actions(const std::string& body, std::vector<NotificationAction> actions,
                         NotificationLife life, StillHolds holds) {
  std::erase_if(actions, [](const NotificationAction& action) { return !action.run; });
  if (actions.empty() || !sender().keeps_a_connection()) {
    notify(body, std::move(holds));
    return;
  }
  sender().queue(
      Queued{"", body, std::move(actions), life == NotificationLife::Resident, std::move(holds)});
}

void wait_for_notifications() {
  sender().wait_until_sent();
}

std::string sso_notification_body(const std::string& network_id) {
  // TRANSLATORS: a network ID follows "network"; 'Open SSL Login URL' is the
  // notification's button (its label without the dots).
  return fill(_("Velmora network {} requires SSO authentication. Select 'Open SSL Login URL' to "
                "proceed."),
              {isolate_direction(network_id)});
}

}  // namespace velmora
