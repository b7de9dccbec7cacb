// Networks that need a single-sign-on login, as the tray loop notifies them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/tray/tray_context.h"

namespace velmora {

struct SsoLogin {
  std::string id;
  std::string url;
  std::string status;
};

// From results["network"]: objects with "ssoEnabled" true, a non-empty
// string "authenticationURL" and "status" "AUTHENTICATION_REQUIRED"; sorted
// by id (stable).
std::vector<SsoLogin> collect_sso_logins(const ServiceClient& client);

// Marks each login's network in `sso_notified` and calls `notify_one` for
// those not marked before, in order.
void notify_new_sso_logins(TrayContext& ctx, const std::vector<SsoLogin>& logins,
                           const std::function<void(const SsoLogin&)>& notify_one);

}  // namespace velmora
