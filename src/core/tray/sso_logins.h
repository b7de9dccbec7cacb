// Networks that need a single-sign-on login, as the announcer notifies them.
#pragma once

#include <string>
#include <vector>

#include "core/service/service_snapshot.h"

namespace velmora {

struct SsoLogin {
  std::string id;
  std::string url;
  std::string status;
};

// The listed networks with "ssoEnabled" true, a non-empty string
// "authenticationURL" and "status" "AUTHENTICATION_REQUIRED"; sorted by id
// (stable).
std::vector<SsoLogin> collect_sso_logins(const ServiceSnapshot& snapshot);

}  // namespace velmora
