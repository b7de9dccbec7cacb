// Desktop notifications over the session bus: one "Notify" call on a new
// connection per notification, fire-and-forget.
#pragma once

#include <string>

namespace velmora {

void notify(const std::string& body);

// The body of the single-sign-on notification for one network.
std::string sso_notification_body(const std::string& network_id);

}  // namespace velmora
