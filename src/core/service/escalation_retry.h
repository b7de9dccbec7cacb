// When the tray may ask again for the right to read the service's token.
// At login the desktop's authentication agent may start after the tray, and
// on some desktops none is installed: an escalation that failed before
// anyone could answer it is tried again every few seconds, quietly, for as
// long as the token is missing, and the user is told after a short wait what
// is missing. An answer (the dialog dismissed, a password not accepted, a
// user who is not an administrator, a copy that could not be saved) is final
// until the user asks again. None of this spends the client's budget for re-discovering a token
// the service rejects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class EscalationOutcome {
  NotRun,         // nothing was run
  NoAgent,        // nobody could be asked: no authentication agent (yet)
  Declined,       // asked, and the dialog was dismissed
  NotAuthorized,  // asked, and the password was not accepted
  // Asked a user whom polkit does not count as an administrator, who could
  // not answer (dismissed, or another user's password not given).
  NotAdministrator,
  CopyFailed,  // allowed, but the copy could not be saved in the home directory
  Finished,    // ran to its end; whether a token came of it is the search's word
};

// What a privileged copy's wait status and standard error mean. pkexec ends
// with 127 both when no agent could ask (it then says on its standard error
// that it could not find or create an authentication agent) and when the
// authentication failed or the user is not authorised; with 126 when the
// dialog was dismissed; otherwise with the copy's own status, which is not 0
// when the copy could not be saved. sudo asks on the terminal and answers
// for itself there: its runs simply finish.
EscalationOutcome classify_escalation(std::string_view program, std::optional<int> wait_status,
                                      std::string_view error_output = {});

// A pkexec that found no agent, from the user who is `administrator` (or
// not): pkexec's own words, unless a user who is not an administrator could
// not answer the dialog (dismissed it, or was not authorised).
EscalationOutcome classify_escalation_for(std::string_view program, std::optional<int> wait_status,
                                          std::string_view error_output, bool administrator);

// How often a missing agent is looked for again: an agent that starts is
// asked within this (and the time its dialog takes to show). A try without
// an agent costs pkexec's start, a few milliseconds.
inline constexpr std::chrono::seconds kAgentRetryInterval{3};
// How long the tray waits for an agent before it says that none runs: at
// login one usually starts within a few seconds of the tray.
inline constexpr std::chrono::seconds kAgentNoticeAfter{30};

// Why the gate stopped asking by itself, for the words the user is told.
struct EscalationNotice {
  EscalationOutcome why = EscalationOutcome::Declined;
  std::string detail;  // for CopyFailed: the path and the reason, as the copy said them
  // Carried over from an earlier run of the tray, not found in this one.
  bool restored = false;
  // NoAgent right after the user asked again: the tray says it keeps trying.
  bool after_request = false;
};

class EscalationGate {
 public:
  enum class State {
    Free,             // may ask (as far as the budget allows)
    WaitingForAgent,  // asks again at next_attempt, quietly
    Stopped,          // asks only after ask_again
  };

  explicit EscalationGate(SteadyTime start) : window_start_(start) {}

  bool may_ask(SteadyTime now) const;
  // An escalation that was allowed at `now` ended with `outcome`; `detail`
  // is kept for the notice of a copy that failed.
  void record(EscalationOutcome outcome, SteadyTime now, std::string detail = {});
  // The user asked for the dialog again: the next configuration asks once
  // more, and a missing agent is waited for anew.
  void ask_again(SteadyTime now);
  // Once after each time the gate stopped asking by itself (an answer of
  // no, a failed copy), once when no agent ran for kAgentNoticeAfter, and
  // once after a request to ask again found no agent: the user is told then,
  // and how to ask again.
  std::optional<EscalationNotice> take_notice();
  bool has_notice() const { return notice_.has_value(); }

  // Why the token is still missing, when the password dialog's answer (or
  // the want of one) is the reason: NoAgent while an agent is awaited, the
  // answer while stopped; absent while free to ask.
  std::optional<EscalationOutcome> waiting_because() const;

  // Starts stopped, as an earlier run of the tray ended: `notice` is given
  // out when a configuration first needs to ask (held_back), and never when
  // a token is found without asking. A user who is not an administrator was
  // told already: `silent` keeps it from being said again.
  void stop_until_asked(EscalationNotice notice, bool silent = false);
  // A configuration needed to ask and the gate held it back.
  void held_back();
  // A configuration found a token: a carried-over stop has nothing to say.
  void token_found();

  State state() const { return state_; }

 private:
  State state_ = State::Free;
  SteadyTime window_start_;
  SteadyTime next_attempt_{};
  std::size_t failures_ = 0;
  bool told_no_agent_ = false;  // in this wait for an agent
  bool asked_by_user_ = false;  // the last ask_again has not been answered yet
  EscalationOutcome stopped_why_ = EscalationOutcome::NotRun;
  std::optional<EscalationNotice> notice_;
  std::optional<EscalationNotice> restored_;
  bool restored_silent_ = false;
};

// One configuration's share of the client's budget rule with the gate in
// front of it.
struct EscalationTurn {
  bool escalate = false;   // may run the privileged copy now
  bool held_back = false;  // the budget allowed it, the gate did not
};

// With no token, `retries_left` is lowered; escalation is allowed while it
// stays above 0, and once more at 0 to replace a copy the service rejected
// (`replacing_rejected`), if the gate lets it ask now.
EscalationTurn take_escalation_turn(std::int64_t& retries_left, const EscalationGate& gate,
                                    SteadyTime now, bool replacing_rejected = false);

// After the configuration that took `turn`: a turn held back by the gate
// that found no token gives its retry back (a token found then is spent as
// usual, so one the service rejects counts); an escalation that nobody
// answered, that the user refused or whose copy failed gives its retry back
// too (the budget is for tokens the service rejects), and the gate learns
// its outcome. A token found ends the asking, whatever the escalation said.
void settle_escalation(std::int64_t& retries_left, EscalationGate& gate, const EscalationTurn& turn,
                       EscalationOutcome outcome, bool found, SteadyTime now,
                       std::string detail = {});

}  // namespace velmora
