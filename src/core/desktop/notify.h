// Desktop notifications over the session bus: one "Notify" call on a new
// connection per notification, fire-and-forget. A sender thread of their own
// delivers them one at a time, in the order given, so a slow or silent
// notification server never holds up the caller (the tray's main loop).
#pragma once

#include <string>

namespace velmora {

// When the server reports the "body-markup" capability, the body is sent
// with its markup characters escaped (escape_body_markup), so that it shows
// as the text it is.
void notify(const std::string& body);

// The body as text of the Desktop Notifications Specification's markup
// subset: "&", "<" and ">" escaped as entities, nothing else changed.
std::string escape_body_markup(const std::string& body);

// Waits until every notification queued before the call has been delivered
// or dropped. For tests; the tray never waits.
void wait_for_notifications();

// The body of the single-sign-on notification for one network.
std::string sso_notification_body(const std::string& network_id);

}  // namespace velmora
