// When the tray may ask again for the right to read the service's token.
// At login the desktop's authentication agent may start after the tray:
// an escalation that failed before anyone could answer it is tried again on
// a schedule, silently. An answer (the dialog dismissed, or the user not
// authorised) is final until the user asks again. None of this spends the
// client's budget for re-discovering a token the service rejects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class EscalationOutcome {
  NotRun,    // nothing was run
  NoAgent,   // nobody could be asked: no authentication agent (yet)
  Declined,  // asked, and the answer was no
  Finished,  // ran to its end; whether a token came of it is the search's word
};

// What a privileged copy's wait status means. pkexec ends with 127 when no
// agent could ask (and on other failures to authenticate without asking),
// with 126 when the dialog was dismissed or the user is not authorised. sudo
// asks on the terminal and answers for itself: its runs simply finish.
EscalationOutcome classify_escalation(std::string_view program, std::optional<int> wait_status);

// How long to wait before the next try after `failures` tries (1 or more)
// found no agent: 2, 5, 10, 20 and 30 s, then every 60 s, for as long as the
// next try falls within kAgentWaitWindow of the start of the wait, `waited`
// ago; absent after that.
std::optional<std::chrono::seconds> agent_retry_delay(std::size_t failures,
                                                      std::chrono::seconds waited);

inline constexpr std::chrono::minutes kAgentWaitWindow{10};

class EscalationGate {
 public:
  enum class State {
    Free,             // may ask (as far as the budget allows)
    WaitingForAgent,  // asks again at next_attempt
    Stopped,          // asks only after ask_again
  };

  explicit EscalationGate(SteadyTime start) : window_start_(start) {}

  bool may_ask(SteadyTime now) const;
  // An escalation that was allowed at `now` ended with `outcome`.
  void record(EscalationOutcome outcome, SteadyTime now);
  // The user asked for the dialog again: the next configuration asks once
  // more, and a missing agent is waited for anew.
  void ask_again(SteadyTime now);
  // True once after each time the gate stopped asking by itself (an answer
  // of no, or no agent within the window): the user is told then, and how
  // to ask again.
  bool take_notice();

  State state() const { return state_; }

 private:
  State state_ = State::Free;
  SteadyTime window_start_;
  SteadyTime next_attempt_{};
  std::size_t failures_ = 0;
  bool notice_ = false;
};

// The client's budget rule with the gate in front of it: with no token,
// `retries_left` is lowered and escalation allowed while it stays above 0;
// but while the gate holds back an escalation the budget would allow, the
// budget is left as it is. True when this configuration may escalate.
bool take_escalation_turn(std::int64_t& retries_left, const EscalationGate& gate, SteadyTime now);

// After an escalation taken by take_escalation_turn: an attempt that nobody
// answered, or that the user refused, gives its retry back (the budget is
// for tokens the service rejects), and the gate learns the outcome.
void settle_escalation(std::int64_t& retries_left, EscalationGate& gate, EscalationOutcome outcome,
                       SteadyTime now);

}  // namespace velmora
