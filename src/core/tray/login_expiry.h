// Warnings before a network's login expires: one when less than 24 hours
// remain and one when less than an hour remains, each at most once per
// network and expiry value. The clock is the caller's: every decision takes
// the current time, so the schedule is tested without waiting.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/service/service_client.h"

namespace velmora {

inline constexpr std::int64_t kHourMs = 3600LL * 1000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;

// A joined network whose login has an expiry.
struct LoginExpiry {
  std::string id;
  std::string name;
  std::string status;
  std::int64_t expiry_ms = 0;  // milliseconds since the Unix epoch, > 0
  std::string url;             // "authenticationURL", empty when absent
};

// "authenticationExpiryTime" when it is an integer that fits in signed 64
// bits and is greater than 0; absent otherwise.
std::optional<std::int64_t> authentication_expiry_ms(const Json& network);

// The joined networks with an expiry (read under the client's lock), in
// ascending order of ID; a missing status reads "REQUESTING_CONFIGURATION".
std::vector<LoginExpiry> collect_login_expiries(const ServiceClient& client);

enum class ExpiryWarningKind { Day, Hour };

struct ExpiryWarning {
  LoginExpiry login;
  ExpiryWarningKind kind;
};

class LoginExpiryWarnings {
 public:
  // The warnings due at `now_ms`, marked as given. A login still in the
  // future whose network does not need a login already gets the hour
  // warning when less than an hour remains, else the day warning when less
  // than 24 hours remain, unless that one was given for this expiry value.
  // Less than an hour at the first look: only the hour warning.
  std::vector<ExpiryWarning> due(const std::vector<LoginExpiry>& logins, std::int64_t now_ms);

  // When the next warning of these logins falls due, after `now_ms`.
  std::optional<std::int64_t> next_due(const std::vector<LoginExpiry>& logins,
                                       std::int64_t now_ms) const;

 private:
  struct Given {
    std::int64_t expiry_ms = 0;
    bool day = false;
    bool hour = false;
  };
  Given given(const LoginExpiry& login) const;
  std::map<std::string, Given> given_;
};

// The notification's body: the network's name (its ID when it has none) and
// the local time of the expiry, formatted as the menu's "Auth Expire" row.
std::string expiry_warning_body(const ExpiryWarning& warning, const std::string& local_time);

}  // namespace velmora
