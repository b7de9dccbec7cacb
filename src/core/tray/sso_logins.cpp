/*
 * Picks the networks waiting for a single-sign-on login out of a service snapshot, passing over an
 * entry whose "ssoEnabled" or "status" is missing or of another type.
 */
#include "core/tray/sso_logins.h"

#include <algorithm>

namespace velmora {

std::vector<SsoLogin> collect_sso_logins(const ServiceSnapshot& snapshot) {
  std::vector<SsoLogin> logins;
  for (const auto& [id, network] : snapshot.networks) {
    if (!network.is_object()) continue;
    const Json* sso = member(network, "ssoEnabled");
    if (sso == nullptr || !sso->is_boolean() || !sso->get<bool>()) continue;
    std::string url = string_member(network, "authenticationURL");
    if (url.empty()) continue;
    const Json* status = member(network, "status");
    // The type is tested before get_ref, which throws on a value that is not a string.
    if (status == nullptr || !status->is_string() ||
        status->get_ref<const std::string&>() != "AUTHENTICATION_REQUIRED") {
      continue;
    }
    logins.push_back({id, std::move(url), "AUTHENTICATION_REQUIRED"});
  }
  // The networks are sorted by ID already.
  return logins;
}

}  // namespace velmora
