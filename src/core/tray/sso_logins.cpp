/*
 * Picks the networks waiting for a login out of the client's results and hands each newly seen one
 * to a callback. What was already announced is kept in the context's shared set, so an id still in
 * that set is passed over on later rounds.
 */
#include "core/tray/sso_logins.h"

#include <algorithm>

namespace velmora {

std::vector<SsoLogin> collect_sso_logins(const ServiceClient& client) {
  std::vector<SsoLogin> logins;
  const Json* networks = member(client.results, "network");
  if (networks == nullptr || !networks->is_array()) return logins;
  for (const Json& network : *networks) {
    if (!network.is_object()) continue;
    const Json* sso = member(network, "ssoEnabled");
    // The type is tested before the value is read, so a string "true" counts as not enabled.
    if (sso == nullptr || !sso->is_boolean() || !sso->get<bool>()) continue;
    std::string url = string_member(network, "authenticationURL");
    if (url.empty()) continue;
    const Json* status = member(network, "status");
    if (status == nullptr || !status->is_string() ||
        status->get_ref<const std::string&>() != "AUTHENTICATION_REQUIRED") {
      continue;
    }
    logins.push_back({string_member(network, "id"), std::move(url), "AUTHENTICATION_REQUIRED"});
  }
  std::stable_sort(logins.begin(), logins.end(),
                   [](const SsoLogin& a, const SsoLogin& b) { return a.id < b.id; });
  return logins;
}

void notify_new_sso_logins(TrayContext& ctx, const std::vector<SsoLogin>& logins,
                           const std::function<void(const SsoLogin&)>& notify_one) {
  for (const SsoLogin& login : logins) {
    bool inserted = false;
    {
      auto notified = ctx.sso_notified->lock();
      // Testing and marking are one step under the lock, so an id listed twice is announced once.
      // The mark is set before the callback runs.
      inserted = notified->insert(login.id).second;
    }
    // Notifying blocks on the bus; the set's lock is already released.
    if (inserted) notify_one(login);
  }
}

}  // namespace velmora
