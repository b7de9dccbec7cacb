// What the tray tells the desktop about the node as its state changes and as
// time passes, all decided here from (what the last snapshot left, the new
// snapshot, the time): networks that need a single-sign-on login (once each
// until the network is seen in status "OK" again), the notice that the tray
// stopped asking for the token (once each), login-expiry warnings and the
// service lost/back notices. It looks only when a new state was read or
// when a notice falls due, never because the loop turned: the tray's own
// notifications wake the loop (the server's replies and signals), and a
// turn by itself must announce nothing. Both clocks are the caller's, so
// the rule is tested without waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/service/escalation_retry.h"
#include "core/service/service_snapshot.h"
#include "core/tray/login_expiry.h"
#include "core/tray/service_outage.h"

namespace velmora {

// One notification to raise.
struct Notice {
  std::string body;
  // A web page the notification's action opens; empty: no action.
  std::string url;
  // What the notice is about, for whether it still holds when it could only
  // be delivered late: an outage notice holds until the next one, a
  // login-expiry warning until the expiry (wall-clock milliseconds; 0: none).
  OutageNotice outage = OutageNotice::None;
  std::int64_t expiry_ms = 0;
  // The notice that the tray stopped asking for the token: its action asks
  // again, it stays where the desktop keeps notifications, and it is
  // recorded for the next start (record_token_permission_notice).
  std::optional<EscalationNotice> permission;
};

// A wall clock that moved this much against the monotonic one between two
// looks was set or the machine slept: the announcer looks again at once.
inline constexpr std::int64_t kClockJumpMs = 2000;

class Announcer {
 public:
  explicit Announcer(OutageTimings timings = {}) : outage_(timings) {}

  // A new snapshot (at each menu refresh): its single-sign-on logins and
  // its permission notice are decided now (given by the next take_due);
  // whether the service answers, its logins with an expiry and when its
  // poll began are kept for the expiry and outage rules.
  void observe(const ServiceSnapshot& snapshot);

  // The part of observe that expiries and outages need: whether it
  // answers, and its logins with an expiry.
  // `polled_ms` is when (monotonic) the poll behind the state began; absent:
  // at the next look.
  void observe(bool answering, std::vector<LoginExpiry> logins,
               std::optional<std::int64_t> polled_ms = std::nullopt);

  // The notices due at this loop turn, at `wall_ms` (milliseconds since the
  // epoch, for expiries) and `monotonic_ms` (a clock that never jumps, for
  // outages). Nothing, at once, unless a state was observed since the last
  // call, next_look() has come or the wall clock jumped against the
  // monotonic one since the last call.
  std::vector<Notice> take_due(std::int64_t wall_ms, std::int64_t monotonic_ms);

  // An outage notice is due but the last poll began before: the state of a
  // new poll is wanted (observed as any other) before it is decided.
  bool wants_fresh_poll() const { return outage_.wants_fresh_poll(); }

  // When (on the monotonic clock) take_due has something to look at again
  // if no new state comes: the next notice due, or sooner, since the wall
  // clock may jump meanwhile. Absent when nothing is pending.
  std::optional<std::int64_t> next_look() const { return next_look_; }

  // A token was found since the last call (none before): a kept
  // permission record has nothing left to say.
  bool take_token_found() { return std::exchange(token_found_, false); }

 private:
  std::vector<Notice> expiry_notices(std::int64_t wall_ms);
  void observe_sso_logins(const ServiceSnapshot& snapshot);

  // Decided at the last observe, given by the next take_due.
  std::vector<Notice> decided_;
  // The networks whose login was announced, until seen in status "OK".
  std::set<std::string> sso_notified_;
  std::uint64_t permission_notice_number_ = 0;
  bool had_token_ = false;
  bool token_found_ = false;
  bool fresh_ = false;
  bool answering_ = false;
  std::optional<std::int64_t> polled_ms_;
  // The wall clock less the monotonic one at the last call of take_due.
  std::optional<std::int64_t> clock_offset_;
  std::vector<LoginExpiry> logins_;
  LoginExpiryWarnings warnings_;
  ServiceOutage outage_;
  std::optional<std::int64_t> next_look_;
};

}  // namespace velmora
