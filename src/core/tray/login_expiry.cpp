#include "core/tray/login_expiry.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

#include "core/base/bidi_isolation.h"
#include "core/base/i18n.h"
#include "core/base/json.h"

namespace velmora {
namespace {

bool can_warn(const LoginExpiry& login, std::int64_t now_ms) {
  // A network that already needs a login has its own notification.
  return login.expiry_ms > now_ms && login.status != "AUTHENTICATION_REQUIRED";
}

// The logins that can warn, one per ID (the earliest expiry of an ID the
// service lists more than once, say during a rename), in ascending order of
// ID. Two entries of one ID must never take turns at being the new login.
std::vector<LoginExpiry> first_of_each_id(const std::vector<LoginExpiry>& logins,
                                          std::int64_t now_ms) {
  std::map<std::string_view, const LoginExpiry*> first;
  for (const LoginExpiry& login : logins) {
    if (!can_warn(login, now_ms)) continue;
    const auto [it, inserted] = first.try_emplace(login.id, &login);
    if (!inserted && login.expiry_ms < it->second->expiry_ms) it->second = &login;
  }
  std::vector<LoginExpiry> out;
  out.reserve(first.size());
  for (const auto& entry : first) out.push_back(*entry.second);
  return out;
}

const std::string& shown_name(const LoginExpiry& login) {
  return login.name.empty() ? login.id : login.name;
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

std::vector<LoginExpiry> collect_login_expiries(const ServiceSnapshot& snapshot) {
  std::vector<LoginExpiry> logins;
  // The networks are sorted by ID already.
  for (const auto& [id, network] : snapshot.networks) {
    const std::optional<std::int64_t> expiry = authentication_expiry_ms(network);
    if (!expiry) continue;
    logins.push_back({id, string_member(network, "name"),
                      string_member(network, "status", "REQUESTING_CONFIGURATION"), *expiry,
                      string_member(network, "authenticationURL")});
  }
  return logins;
}

LoginExpiryWarnings::Given LoginExpiryWarnings::given(const LoginExpiry& login) const {
  const auto it = given_.find(login.id);
  // A renewed login starts afresh; an expiry that moved by less than an
  // hour (a service that recomputes it at every answer) is the same login.
  if (it == given_.end() || login.expiry_ms >= it->second.expiry_ms + kHourMs) {
    return {login.expiry_ms, false, false};
  }
  return it->second;
}

std::vector<ExpiryWarning> LoginExpiryWarnings::due(const std::vector<LoginExpiry>& logins,
                                                    std::int64_t now_ms) {
  // A record an hour past its expiry can never hold back a warning again:
  // any login of that network still to come is a renewed one. Forgetting
  // them keeps the record as small as the list of logins.
  std::erase_if(given_,
                [&](const auto& entry) { return entry.second.expiry_ms + kHourMs <= now_ms; });
  std::vector<ExpiryWarning> warnings;
  for (const LoginExpiry& login : first_of_each_id(logins, now_ms)) {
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
    record.expiry_ms = login.expiry_ms;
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
  for (const LoginExpiry& login : first_of_each_id(logins, now_ms)) {
    const Given record = given(login);
    // Due once less than the span remains: one millisecond past the mark.
    if (!record.day) consider(login.expiry_ms - kDayMs + 1);
    if (!record.hour) consider(login.expiry_ms - kHourMs + 1);
  }
  return next;
}

std::string expiry_warning_body(const ExpiryWarning& warning, const std::string& local_time) {
  const std::string& network = shown_name(warning.login);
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

std::string grouped_expiry_warning_body(const std::vector<ExpiryWarning>& warnings) {
  std::string names;
  for (std::size_t i = 0; i < warnings.size() && i < kMostSeparateWarnings; ++i) {
    if (i > 0) names += ", ";
    names += isolate_direction(shown_name(warnings[i].login));
  }
  const std::string count = std::to_string(warnings.size());
  const auto n = static_cast<unsigned long>(warnings.size());
  if (!warnings.empty() && warnings.front().kind == ExpiryWarningKind::Hour) {
    // TRANSLATORS: the number of networks, then the names (or IDs) of the
    // first few of them, separated by commas.
    return fill(
        P_("The login to {} Velmora network expires in less than an hour, among them {}.",
           "The logins to {} Velmora networks expire in less than an hour, among them {}.", n),
        {count, names});
  }
  // TRANSLATORS: the number of networks, then the names (or IDs) of the
  // first few of them, separated by commas.
  return fill(
      P_("The login to {} Velmora network expires in less than 24 hours, among them {}.",
         "The logins to {} Velmora networks expire in less than 24 hours, among them {}.", n),
      {count, names});
}

}  // namespace velmora
