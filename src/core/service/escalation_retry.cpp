#include "core/service/escalation_retry.h"

#include <sys/wait.h>

#include <array>
#include <limits>

namespace velmora {

EscalationOutcome classify_escalation(std::string_view program, std::optional<int> wait_status) {
  if (!wait_status) return EscalationOutcome::Finished;
  if (program != "pkexec" || !WIFEXITED(*wait_status)) return EscalationOutcome::Finished;
  switch (WEXITSTATUS(*wait_status)) {
    case 127:
      return EscalationOutcome::NoAgent;
    case 126:
      return EscalationOutcome::Declined;
    default:
      return EscalationOutcome::Finished;
  }
}

std::optional<std::chrono::seconds> agent_retry_delay(std::size_t failures,
                                                      std::chrono::seconds waited) {
  using std::chrono::seconds;
  constexpr std::array<seconds, 5> kFirst{seconds(2), seconds(5), seconds(10), seconds(20),
                                          seconds(30)};
  const seconds delay =
      failures >= 1 && failures <= kFirst.size() ? kFirst[failures - 1] : seconds(60);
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

void EscalationGate::record(EscalationOutcome outcome, SteadyTime now) {
  switch (outcome) {
    case EscalationOutcome::NotRun:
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
      notice_ = true;
      return;
    }
    case EscalationOutcome::Declined:
      state_ = State::Stopped;
      notice_ = true;
      return;
    case EscalationOutcome::Finished:
      state_ = State::Free;
      failures_ = 0;
      return;
  }
}

void EscalationGate::ask_again(SteadyTime now) {
  state_ = State::Free;
  failures_ = 0;
  window_start_ = now;
}

bool EscalationGate::take_notice() {
  const bool notice = notice_;
  notice_ = false;
  return notice;
}

bool take_escalation_turn(std::int64_t& retries_left, const EscalationGate& gate, SteadyTime now) {
  if (retries_left == std::numeric_limits<std::int64_t>::min()) return false;
  if (retries_left - 1 > 0 && !gate.may_ask(now)) return false;
  --retries_left;
  return retries_left > 0;
}

void settle_escalation(std::int64_t& retries_left, EscalationGate& gate, EscalationOutcome outcome,
                       SteadyTime now) {
  if (outcome == EscalationOutcome::NoAgent || outcome == EscalationOutcome::Declined) {
    ++retries_left;
  }
  gate.record(outcome, now);
}

}  // namespace velmora
