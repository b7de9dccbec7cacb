#include "core/tray/login_expiry.h"

#include <algorithm>
#include <limits>

#include "core/base/bidi_isolation.h"
#include "core/base/i18n.h"
#include "core/base/json.h"

namespace velmora {
namespace {

bool can_warn(const LoginExpiry& login, std::int64_t now_ms) {
  // A network that already needs a login has its own notification.
  return login.expiry_ms > now_ms && login.status != "AUTHENTICATION_REQUIRED";
}

}  // namespace

std::optional<std::int64_t> authentication_expiry_ms(const Json& network) {
  const Json* value = member(network, "authenticationExpiryTime");
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto ms = value->get<std::int64_t>();
  if (ms <= 0) return std::nullopt;
  return ms;
}

std::vector<LoginExpiry> collect_login_expiries(const ServiceClient& client) {
  std::vector<LoginExpiry> logins;
  const Json* networks = member(client.results, "network");
  if (networks == nullptr || !networks->is_array()) return logins;
  for (const Json& network : *networks) {
    const Json* id = member(network, "id");
    if (id == nullptr || !id->is_string()) continue;
    const std::optional<std::int64_t> expiry = authentication_expiry_ms(network);
    if (!expiry) continue;
    logins.push_back({id->get<std::string>(), string_member(network, "name"),
                      string_member(network, "status", "REQUESTING_CONFIGURATION"), *expiry,
                      string_member(network, "authenticationURL")});
  }
  std::stable_sort(logins.begin(), logins.end(),
                   [](const LoginExpiry& a, const LoginExpiry& b) { return a.id < b.id; });
  return logins;
}

LoginExpiryWarnings::Given LoginExpiryWarnings::given(const LoginExpiry& login) const {
  const auto it = given_.find(login.id);
  // A renewed login (another expiry value) starts afresh.
  if (it == given_.end() || it->second.expiry_ms != login.expiry_ms) {
    return {login.expiry_ms, false, false};
  }
  return it->second;
}

std::vector<ExpiryWarning> LoginExpiryWarnings::due(const std::vector<LoginExpiry>& logins,
                                                    std::int64_t now_ms) {
  // Expired logins can never warn again: forget them, so the record stays
  // as small as the list of logins.
  std::erase_if(given_, [&](const auto& entry) { return entry.second.expiry_ms <= now_ms; });
  std::vector<ExpiryWarning> warnings;
  for (const LoginExpiry& login : logins) {
    if (!can_warn(login, now_ms)) continue;
    Given record = given(login);
    const std::int64_t left = login.expiry_ms - now_ms;
    if (left < kHourMs) {
      if (record.hour) continue;
      // The day warning would say less than the hour warning does.
      record.day = record.hour = true;
      warnings.push_back({login, ExpiryWarningKind::Hour});
    } else if (left < kDayMs) {
      if (record.day) continue;
      record.day = true;
      warnings.push_back({login, ExpiryWarningKind::Day});
    } else {
      continue;
    }
    given_[login.id] = record;
  }
  return warnings;
}

std::optional<std::int64_t> LoginExpiryWarnings::next_due(const std::vector<LoginExpiry>& logins,
                                                          std::int64_t now_ms) const {
  std::optional<std::int64_t> next;
  const auto consider = [&](std::int64_t at) {
    if (at > now_ms && (!next || at < *next)) next = at;
  };
  for (const LoginExpiry& login : logins) {
    if (!can_warn(login, now_ms)) continue;
    const Given record = given(login);
    // Due once less than the span remains: one millisecond past the mark.
    if (!record.day) consider(login.expiry_ms - kDayMs + 1);
    if (!record.hour) consider(login.expiry_ms - kHourMs + 1);
  }
  return next;
}

std::string expiry_warning_body(const ExpiryWarning& warning, const std::string& local_time) {
  const std::string& network = warning.login.name.empty() ? warning.login.id : warning.login.name;
  if (warning.kind == ExpiryWarningKind::Hour) {
    // TRANSLATORS: the network's name (or ID) and the local date and time of
    // the expiry follow.
    return fill(_("The login to Velmora network {} expires in less than an hour, at {}."),
                {isolate_direction(network), local_time});
  }
  // TRANSLATORS: the network's name (or ID) and the local date and time of
  // the expiry follow.
  return fill(_("The login to Velmora network {} expires in less than 24 hours, at {}."),
              {isolate_direction(network), local_time});
}

}  // namespace velmora
