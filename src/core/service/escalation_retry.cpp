/*
 * Rations how often a privileged copy may be run to obtain a token. A configuration takes a turn,
 * which lowers the budget and consults the gate, then settles that same turn, which refunds the
 * retry where due and feeds the outcome to the gate. Without the settling, a held-back or declined
 * turn would cost a retry. The current time is passed in by the caller.
 */
#include "core/service/escalation_retry.h"

#include <sys/wait.h>

#include <array>
#include <limits>
#include <utility>

namespace velmora {

EscalationOutcome classify_escalation(std::string_view program, std::optional<int> wait_status,
                                      std::string_view error_output) {
  if (!wait_status) return EscalationOutcome::Finished;
  // A copy killed by a signal has no exit code to read and also counts as Finished.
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

std::optional<std::chrono::seconds> agent_retry_delay(std::size_t failures,
                                                      std::chrono::seconds waited) {
  using std::chrono::seconds;
  constexpr std::array<seconds, 5> kFirst{seconds(2), seconds(5), seconds(10), seconds(20),
                                          seconds(30)};
  // The range check keeps `failures - 1` inside the table; 0 failures would otherwise wrap.
  const seconds delay =
      failures >= 1 && failures <= kFirst.size() ? kFirst[failures - 1] : seconds(60);
  // Tries that fail at once from 0 s recur at 2, 7, 17, 37 and 67 s, then each minute until 547 s;
  // 547 + 60 exceeds 600, so that failure ends the wait.
  if (waited + delay > kAgentWaitWindow) return std::nullopt;
  return delay;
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
    case EscalationOutcome::NotRun:
      // A pending wait or a stop stays as it was.
      return;
    case EscalationOutcome::NoAgent: {
      ++failures_;
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - window_start_);
      if (const auto delay = agent_retry_delay(failures_, waited)) {
        state_ = State::WaitingForAgent;
        next_attempt_ = now + *delay;
        return;
      }
      state_ = State::Stopped;
      notice_ = EscalationNotice{outcome, {}, false};
      return;
    }
    case EscalationOutcome::Declined:
    case EscalationOutcome::NotAuthorized:
    case EscalationOutcome::CopyFailed:
      state_ = State::Stopped;
      notice_ = EscalationNotice{outcome, std::move(detail), false};
      return;
    case EscalationOutcome::Finished:
      state_ = State::Free;
      failures_ = 0;
      return;
  }
}

void EscalationGate::ask_again(SteadyTime now) {
  // Clearing the count along with the window makes the next missing agent start again at the 2 s
  // delay.
  state_ = State::Free;
  failures_ = 0;
  window_start_ = now;
  restored_.reset();
}

std::optional<EscalationNotice> EscalationGate::take_notice() {
  // A plain move would leave the optional engaged, and the notice would be given out twice.
  return std::exchange(notice_, std::nullopt);
}

void EscalationGate::stop_until_asked(EscalationNotice notice) {
  state_ = State::Stopped;
  notice.restored = true;
  // Parked apart from `notice_`, so take_notice stays silent until held_back moves it across.
  restored_ = std::move(notice);
}

void EscalationGate::token_found() {
  // A stop reached through record in this run is not lifted here.
  if (!restored_) return;
  restored_.reset();
  state_ = State::Free;
}

void EscalationGate::held_back() {
  if (restored_) notice_ = std::exchange(restored_, std::nullopt);
}

EscalationTurn take_escalation_turn(std::int64_t& retries_left, const EscalationGate& gate,
                                    SteadyTime now, bool replacing_rejected) {
  // Lowering the smallest value would overflow, which is undefined for signed integers.
  if (retries_left == std::numeric_limits<std::int64_t>::min()) return {};
  --retries_left;
  // From 2 the count drops to 1 and may ask; from 1 it drops to 0 and may ask only to replace a
  // rejected copy.
  const bool budget_allows = retries_left > 0 || (replacing_rejected && retries_left == 0);
  if (!budget_allows) return {};
  if (!gate.may_ask(now)) return {false, true};
  return {true, false};
}

void settle_escalation(std::int64_t& retries_left, EscalationGate& gate, const EscalationTurn& turn,
                       EscalationOutcome outcome, bool found, SteadyTime now, std::string detail) {
  if (turn.held_back && !found) {
    ++retries_left;
    gate.held_back();
  }
  if (found) gate.token_found();
  if (!turn.escalate) return;
  // Must precede the refund below: a found token keeps its retry spent and frees the gate, even
  // after a refusal.
  if (found) outcome = EscalationOutcome::Finished;
  if (outcome == EscalationOutcome::NoAgent || outcome == EscalationOutcome::Declined ||
      outcome == EscalationOutcome::NotAuthorized || outcome == EscalationOutcome::CopyFailed) {
    ++retries_left;
  }
  gate.record(outcome, now, std::move(detail));
}

}  // namespace velmora
