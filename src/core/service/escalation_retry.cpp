/*
 * Turns the end of a privileged copy into an outcome and decides from it when the next one may
 * run. For each configuration, take_escalation_turn charges the retry budget and asks the gate;
 * after the attempt, settle_escalation takes the same turn, refunds the retry where due and
 * records the outcome. The gate then is free, waits for an agent or stays stopped until the user
 * asks. It has no lock of its own, and callers pass in the time.
 */
#include "core/service/escalation_retry.h"

#include <sys/wait.h>

#include <limits>
#include <utility>

namespace velmora {

EscalationOutcome classify_escalation(std::string_view program, std::optional<int> wait_status,
                                      std::string_view error_output) {
  if (!wait_status) return EscalationOutcome::Finished;
  // Only a normal exit of pkexec carries a meaning here; one killed by a signal counts as
  // finished, which leaves the gate free and the retry spent.
  if (program != "pkexec" || !WIFEXITED(*wait_status)) return EscalationOutcome::Finished;
  switch (WEXITSTATUS(*wait_status)) {
    case 0:
      return EscalationOutcome::Finished;
    case 127:
      // "No authentication agent found." or "Error creating textual
      // authentication agent: ..."; a failed authentication says "Not
      // authorized" instead.
      return error_output.find("authentication agent") != std::string_view::npos
                 ? EscalationOutcome::NoAgent
                 : EscalationOutcome::NotAuthorized;
    case 126:
      return EscalationOutcome::Declined;
    default:
      return EscalationOutcome::CopyFailed;
  }
}

EscalationOutcome classify_escalation_for(std::string_view program, std::optional<int> wait_status,
                                          std::string_view error_output, bool administrator) {
  // NoAgent and CopyFailed pass through for any user: in the first nobody was asked, in the second
  // the right was granted.
  const EscalationOutcome outcome = classify_escalation(program, wait_status, error_output);
  if (administrator) return outcome;
  // The dialog asked for an administrator's password, which this user
  // cannot give: dismissing it or failing it says the same.
  if (outcome == EscalationOutcome::Declined || outcome == EscalationOutcome::NotAuthorized) {
    return EscalationOutcome::NotAdministrator;
  }
  return outcome;
}

bool EscalationGate::may_ask(SteadyTime now) const {
  switch (state_) {
    case State::Free:
      return true;
    case State::WaitingForAgent:
      return now >= next_attempt_;
    case State::Stopped:
      return false;
  }
  return false;
}

void EscalationGate::record(EscalationOutcome outcome, SteadyTime now, std::string detail) {
  switch (outcome) {
    // Leaves a pending request of the user's unanswered, so the next real attempt still counts as
    // the reply to it.
    case EscalationOutcome::NotRun:
      return;
    case EscalationOutcome::NoAgent: {
      ++failures_;
      state_ = State::WaitingForAgent;
      next_attempt_ = now + kAgentRetryInterval;
      // Asked for by the user: say at once that it keeps trying. Otherwise
      // once, after the grace an agent starting at login needs.
      if (asked_by_user_ || (!told_no_agent_ && now - window_start_ >= kAgentNoticeAfter)) {
        // With the window opened at 0 s, a failure at 27 s stays quiet, one at 30 s is told, and
        // later ones are quiet again.
        notice_ = EscalationNotice{outcome, {}, false, asked_by_user_};
        told_no_agent_ = true;
      }
      asked_by_user_ = false;
      return;
    }
    case EscalationOutcome::Declined:
    case EscalationOutcome::NotAuthorized:
    case EscalationOutcome::NotAdministrator:
    case EscalationOutcome::CopyFailed:
      state_ = State::Stopped;
      stopped_why_ = outcome;
      asked_by_user_ = false;
      notice_ = EscalationNotice{outcome, std::move(detail), false};
      return;
    case EscalationOutcome::Finished:
      state_ = State::Free;
      failures_ = 0;
      asked_by_user_ = false;
      return;
  }
}

// Restarts the grace period and drops a carried-over notice, which the user's request has made
// pointless.
void EscalationGate::ask_again(SteadyTime now) {
  state_ = State::Free;
  failures_ = 0;
  window_start_ = now;
  told_no_agent_ = false;
  asked_by_user_ = true;
  restored_.reset();
  restored_silent_ = false;
}

std::optional<EscalationOutcome> EscalationGate::waiting_because() const {
  switch (state_) {
    case State::Free:
      return std::nullopt;
    case State::WaitingForAgent:
      return EscalationOutcome::NoAgent;
    case State::Stopped:
      return stopped_why_;
  }
  return std::nullopt;
}

std::optional<EscalationNotice> EscalationGate::take_notice() {
  return std::exchange(notice_, std::nullopt);
}

// The notice is parked in restored_, not notice_, so take_notice cannot hand it out before
// held_back releases it.
void EscalationGate::stop_until_asked(EscalationNotice notice, bool silent) {
  state_ = State::Stopped;
  stopped_why_ = notice.why;
  notice.restored = true;
  restored_ = std::move(notice);
  restored_silent_ = silent;
}

void EscalationGate::token_found() {
  // Lifts only a carried-over stop; one recorded in this run is left to record.
  if (!restored_) return;
  restored_.reset();
  restored_silent_ = false;
  state_ = State::Free;
}

void EscalationGate::held_back() {
  if (!restored_) return;
  // A moved-from optional still holds a value, so the reset below is what keeps this from
  // happening twice.
  if (!restored_silent_) notice_ = std::move(restored_);
  // Said once (or, when silent, already said by the run that found it).
  restored_.reset();
  restored_silent_ = false;
}

EscalationTurn take_escalation_turn(std::int64_t& retries_left, const EscalationGate& gate,
                                    SteadyTime now, bool replacing_rejected) {
  // Lowering the smallest value would overflow, which is undefined for a signed integer.
  if (retries_left == std::numeric_limits<std::int64_t>::min()) return {};
  --retries_left;
  // Starting from 2, the count drops to 1 and asking is allowed; from 1 it drops to 0, enough only
  // when replacing a rejected token; from 0 nothing is.
  const bool budget_allows = retries_left > 0 || (replacing_rejected && retries_left == 0);
  if (!budget_allows) return {};
  if (!gate.may_ask(now)) return {false, true};
  return {true, false};
}

void settle_escalation(std::int64_t& retries_left, EscalationGate& gate, const EscalationTurn& turn,
                       EscalationOutcome outcome, bool found, SteadyTime now, std::string detail) {
  // A turn is either held back or escalated, so at most one retry is refunded: 2 drops to 1 in
  // take_escalation_turn and returns to 2 here.
  if (turn.held_back && !found) {
    ++retries_left;
    gate.held_back();
  }
  if (found) gate.token_found();
  if (!turn.escalate) return;
  // Overriding the outcome first keeps the retry spent and frees the gate, even if the copy
  // reported a refusal.
  if (found) outcome = EscalationOutcome::Finished;
  if (outcome == EscalationOutcome::NoAgent || outcome == EscalationOutcome::Declined ||
      outcome == EscalationOutcome::NotAuthorized ||
      outcome == EscalationOutcome::NotAdministrator || outcome == EscalationOutcome::CopyFailed) {
    ++retries_left;
  }
  gate.record(outcome, now, std::move(detail));
}

}  // namespace velmora
