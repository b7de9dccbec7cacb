// Desktop notifications over the session bus: one "Notify" call on a new
// connection per notification, fire-and-forget. A sender thread of their own
// delivers them one at a time, in the order given, so a slow or silent
// notification server never holds up the caller (the tray's main loop).
// A notification that offers an action goes out over a connection kept for
// the process's life instead, where the server's answer can reach it.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/base/i18n.h"

namespace velmora {

// Whose every notification is: the application's icon name (app_icon) and
// its desktop entry (the "desktop-entry" hint), the id the desktop knows the
// application by (core/shell/app_identity.h's kAppId, which this layer sits
// below). Servers show the icon and the entry's name from them.
inline constexpr const char* kNotificationAppId = "io.velmora.VelmoraUI";

// When the server reports the "body-markup" capability, the body is sent
// with its markup characters escaped (escape_body_markup), so that it shows
// as the text it is.
void notify(const std::string& body);

// What a notification that could not be delivered for want of a server is
// asked when one comes back: whether it still holds (true: delivered then;
// false: dropped). Asked on the sender thread.
using StillHolds = std::function<bool()>;

// As notify; without a notification server on the bus it is kept (a bounded
// number of them) and delivered once a server is there again, if `holds`
// says so then. Null: it always holds.
void notify(const std::string& body, StillHolds holds);

// At most this many notifications wait for the sender; a full queue drops
// its oldest waiting one, never a resident one (the permission notice).
inline constexpr std::size_t kMostWaitingNotifications = 16;

// From now on, notifications with an action are sent over `bus` (which is
// kept referenced for the process's life) and their actions run in the
// thread-default main context of the caller. Call once, on the thread that
// runs that context; later calls change nothing.
void keep_notification_actions_on(GDBusConnection* bus);

enum class NotificationLife {
  Transient,  // the server's own expiry, no further hints
  Resident,   // never expires, and stays after its action (the "resident" hint)
};

// As notify, queued in the same order, over the connection given to
// keep_notification_actions_on; where the server advertises the "actions"
// capability the notification offers one action labelled `label`, and
// `on_action` runs in that main context when the user picks it. Before
// keep_notification_actions_on it is a plain notification; without the
// capability, one without the action (with `life` as asked).
void notify_with_action(const std::string& body, const std::string& label,
                        std::function<void()> on_action,
                        NotificationLife life = NotificationLife::Transient,
                        StillHolds holds = nullptr);

// One of the actions a notification offers: its label and what it does.
struct NotificationAction {
  std::string label;
  std::function<void()> run;
};

// As notify_with_action, offering each of `actions` (in this order, as the
// server's buttons) where the server can: the one the user picks runs.
void notify_with_actions(const std::string& body, std::vector<NotificationAction> actions,
                         NotificationLife life = NotificationLife::Transient,
                         StillHolds holds = nullptr);

// The body as text of the markup subset notification servers read: "&",
// "<" and ">" escaped as entities, nothing else changed.
std::string escape_body_markup(const std::string& body);

// Waits until every notification queued before the call has been delivered
// or dropped. For tests; the tray never waits.
void wait_for_notifications();

// The body of the single-sign-on notification for one network.
std::string sso_notification_body(const std::string& network_id);

// The label of its action, the words the body asks the user to select
// (translated where it is used).
inline constexpr char kSsoLoginActionLabel[] = N_("Open SSL Login URL...");

}  // namespace velmora
