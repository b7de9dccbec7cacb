// When the tray may ask again for the right to read the service's token.
// At login the desktop's authentication agent may start after the tray:
// an escalation that failed before anyone could answer it is tried again on
// a schedule, silently. An answer (the dialog dismissed, a password not
// accepted, a copy that could not be saved) is final until the user asks
// again. None of this spends the client's budget for re-discovering a token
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
  NotAuthorized,  // asked, and the password was not accepted (or not an administrator's)
  CopyFailed,     // allowed, but the copy could not be saved in the home directory
  Finished,       // ran to its end; whether a token came of it is the search's word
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

// How long to wait before the next try after `failures` tries (1 or more)
// found no agent: 2, 5, 10, 20 and 30 s, then every 60 s, for as long as the
// next try falls within kAgentWaitWindow of the start of the wait, `waited`
// ago; absent after that.
std::optional<std::chrono::seconds> agent_retry_delay(std::size_t failures,
                                                      std::chrono::seconds waited);

inline constexpr std::chrono::minutes kAgentWaitWindow{10};

// Why the gate stopped asking by itself, for the words the user is told.
struct EscalationNotice {
  EscalationOutcome why = EscalationOutcome::Declined;  // NoAgent after the whole window
  std::string detail;  // for CopyFailed: the path and the reason, as the copy said them
  // Carried over from an earlier run of the tray, not found in this one.
  bool restored = false;
};

class EscalationGate {
 public:
  enum class State {
    Free,             // may ask (as far as the budget allows)
    WaitingForAgent,  // asks again at next_attempt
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
  // no, a failed copy, or no agent within the window): the user is told
  // then, and how to ask again.
  std::optional<EscalationNotice> take_notice();

  // Starts stopped, as an earlier run of the tray ended: `notice` is given
  // out when a configuration first needs to ask (held_back), and never when
  // a token is found without asking.
  void stop_until_asked(EscalationNotice notice);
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
  std::optional<EscalationNotice> notice_;
  std::optional<EscalationNotice> restored_;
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
