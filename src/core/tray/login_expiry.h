// Warnings before a network's login expires: one when less than 24 hours
// remain and one when less than an hour remains, each at most once per
// network and login. The clock is the caller's: every decision takes the
// current time, so the schedule is tested without waiting.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/service/service_snapshot.h"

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

// The joined networks with an expiry, in ascending order of ID; a missing
// status reads "REQUESTING_CONFIGURATION".
std::vector<LoginExpiry> collect_login_expiries(const ServiceSnapshot& snapshot);

enum class ExpiryWarningKind { Day, Hour };

struct ExpiryWarning {
  LoginExpiry login;
  ExpiryWarningKind kind;
};

class LoginExpiryWarnings {
 public:
  // The warnings due at `now_ms`, marked as given, in ascending order of ID.
  // A login still in the future whose network does not need a login already
  // gets the hour warning when less than an hour remains, else the day
  // warning when less than 24 hours remain, unless that one was given for
  // this login. Less than an hour at the first look: only the hour warning.
  // An ID listed more than once counts once, with its earliest expiry. A
  // login is a new one (warned afresh) only when its expiry lies at least
  // an hour after the one last warned about: a value that moves by less is
  // the same login.
  std::vector<ExpiryWarning> due(const std::vector<LoginExpiry>& logins, std::int64_t now_ms);

  // When the next warning of these logins falls due, after `now_ms`.
  std::optional<std::int64_t> next_due(const std::vector<LoginExpiry>& logins,
                                       std::int64_t now_ms) const;

 private:
  struct Given {
    std::int64_t expiry_ms = 0;  // the expiry last warned about
    bool day = false;
    bool hour = false;
  };
  Given given(const LoginExpiry& login) const;
  std::map<std::string, Given> given_;  // by network ID
};

// The notification's body: the network's name (its ID when it has none) and
// the local time of the expiry, formatted as the menu's "Auth Expire" row.
std::string expiry_warning_body(const ExpiryWarning& warning, const std::string& local_time);

// More than this many networks due for the same warning at once get one
// notification together.
inline constexpr std::size_t kMostSeparateWarnings = 3;

// The body of that one notification: how many networks, and the names of
// the first few of `warnings` (all of the same kind).
std::string grouped_expiry_warning_body(const std::vector<ExpiryWarning>& warnings);

}  // namespace velmora
