// When the tray asks again for the right to read the service's token: the
// schedule that waits for an authentication agent, the gate that stops after
// the user's no, and a client whose stand-in pkexec answers as the real one
// does (127 without an agent, 126 when dismissed) under an injected clock.
#include "core/service/escalation_retry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/service/polkit_admin.h"
#include "core/service/service_client.h"
#include "core/tray/token_permission.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using std::chrono::seconds;
using testing::TempDir;

int exited(int status) {
  return status << 8;  // a wait status for a normal exit with `status`
}

TEST(EscalationRetry, PkexecsStatusAndWordsAreReadSudosAreNot) {
  constexpr const char* kNoAgent =
      "Error creating textual authentication agent: Error opening current controlling terminal "
      "for the process (`/dev/tty'): No such device or address\n";
  constexpr const char* kNotAuthorized =
      "Error executing command as another user: Not authorized\n\nThis incident has been "
      "reported.\n";
  struct Case {
    const char* program;
    std::optional<int> status;
    const char* error_output;
    EscalationOutcome outcome;
  } cases[] = {
      {"pkexec", exited(127), kNoAgent, EscalationOutcome::NoAgent},
      {"pkexec", exited(127),
       "Error executing command as another user: No authentication agent "
       "found.\n",
       EscalationOutcome::NoAgent},
      {"pkexec", exited(127), kNotAuthorized, EscalationOutcome::NotAuthorized},
      {"pkexec", exited(127), "", EscalationOutcome::NotAuthorized},
      {"pkexec", exited(126), "", EscalationOutcome::Declined},
      {"pkexec", exited(0), "", EscalationOutcome::Finished},
      {"pkexec", exited(1), "ERROR: unable to save the access token: x\n",
       EscalationOutcome::CopyFailed},
      {"pkexec", SIGKILL, kNoAgent, EscalationOutcome::Finished},  // killed, not an answer
      {"pkexec", std::nullopt, "", EscalationOutcome::Finished},
      {"sudo", exited(127), kNoAgent, EscalationOutcome::Finished},
      {"sudo", exited(126), "", EscalationOutcome::Finished},
      {"sudo", exited(1), "", EscalationOutcome::Finished},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_escalation(c.program, c.status, c.error_output), c.outcome)
        << c.program << " " << c.status.value_or(-1) << " " << c.error_output;
  }
}

TEST(EscalationRetry, TheCopysFailureIsFoundInWhatPkexecPassedOn) {
  EXPECT_EQ(copy_failure_from_output("polkit says hi\nERROR: unable to save the access token: "
                                     "/home/a/.velMoraAuthToken: Read-only file system\n"),
            "/home/a/.velMoraAuthToken: Read-only file system");
  EXPECT_EQ(copy_failure_from_output("Not authorized\n"), "");
  EXPECT_EQ(copy_failure_from_output(""), "");
}

TEST(EscalationRetry, AUserWhoIsNotAnAdministratorCannotAnswerTheDialog) {
  constexpr const char* kNotAuthorized =
      "Error executing command as another user: Not authorized\n";
  constexpr const char* kNoAgent = "Error creating textual authentication agent: no tty\n";
  struct Case {
    int status;
    const char* error_output;
    bool administrator;
    EscalationOutcome outcome;
  } cases[] = {
      {127, kNotAuthorized, true, EscalationOutcome::NotAuthorized},  // mistyped
      {127, kNotAuthorized, false, EscalationOutcome::NotAdministrator},
      {126, "", true, EscalationOutcome::Declined},
      {126, "", false, EscalationOutcome::NotAdministrator},
      {127, kNoAgent, false, EscalationOutcome::NoAgent},  // nobody asked
      {0, "", false, EscalationOutcome::Finished},
      {1, "", false, EscalationOutcome::CopyFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_escalation_for("pkexec", exited(c.status), c.error_output, c.administrator),
              c.outcome)
        << c.status << " " << c.administrator;
  }
  EXPECT_EQ(classify_escalation_for("sudo", exited(1), "", false), EscalationOutcome::Finished);
}

TEST(EscalationRetry, NoAgentIsTriedEveryFewSecondsAndSaidOnceAfterHalfAMinute) {
  const SteadyTime t0{};
  EscalationGate gate(t0);
  EXPECT_TRUE(gate.may_ask(t0));
  EXPECT_FALSE(gate.waiting_because());

  // Every kAgentRetryInterval, for as long as it takes; one notice, once the
  // agent a login starts had time to come.
  SteadyTime now = t0;
  std::vector<long> notices_at;
  for (int attempt = 0; attempt < 400; ++attempt) {  // 20 minutes
    EXPECT_TRUE(gate.may_ask(now));
    gate.record(EscalationOutcome::NoAgent, now);
    EXPECT_EQ(gate.state(), EscalationGate::State::WaitingForAgent);
    EXPECT_EQ(gate.waiting_because(), EscalationOutcome::NoAgent);
    if (auto notice = gate.take_notice()) {
      EXPECT_EQ(notice->why, EscalationOutcome::NoAgent);
      EXPECT_FALSE(notice->after_request);
      notices_at.push_back(std::chrono::duration_cast<seconds>(now - t0).count());
    }
    EXPECT_FALSE(gate.may_ask(now + kAgentRetryInterval - seconds(1)));
    now += kAgentRetryInterval;
  }
  EXPECT_EQ(notices_at, std::vector<long>{kAgentNoticeAfter.count()});
  EXPECT_LE(kAgentRetryInterval, seconds(4)) << "an agent that starts is asked within 5 s";
  EXPECT_LE(kAgentNoticeAfter, seconds(60));

  // Try Again: at once, and a try that finds no agent says so at once.
  gate.ask_again(now);
  EXPECT_TRUE(gate.may_ask(now));
  gate.record(EscalationOutcome::NoAgent, now);
  auto notice = gate.take_notice();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->after_request);
  // The quiet tries after it say nothing more.
  for (int attempt = 0; attempt < 40; ++attempt) {
    now += kAgentRetryInterval;
    gate.record(EscalationOutcome::NoAgent, now);
    EXPECT_FALSE(gate.take_notice());
  }

  // The agent came and the copy was made.
  gate.record(EscalationOutcome::Finished, now);
  EXPECT_EQ(gate.state(), EscalationGate::State::Free);
  EXPECT_FALSE(gate.waiting_because());
}

TEST(EscalationRetry, AnAnswerStopsUntilAskedAgain) {
  const SteadyTime t0{};
  EscalationGate gate(t0);
  gate.record(EscalationOutcome::NoAgent, t0);
  gate.record(EscalationOutcome::Declined, t0 + seconds(8));
  EXPECT_EQ(gate.state(), EscalationGate::State::Stopped);
  EXPECT_EQ(gate.waiting_because(), EscalationOutcome::Declined);
  EXPECT_FALSE(gate.may_ask(t0 + seconds(3600)));
  const auto notice = gate.take_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->why, EscalationOutcome::Declined);
  EXPECT_FALSE(gate.take_notice()) << "one notice per stop";

  gate.ask_again(t0 + seconds(3600));
  EXPECT_TRUE(gate.may_ask(t0 + seconds(3600)));
  EXPECT_FALSE(gate.waiting_because());
}

TEST(EscalationRetry, EveryAnswerStopsWithANoticeThatSaysWhich) {
  for (EscalationOutcome answer :
       {EscalationOutcome::Declined, EscalationOutcome::NotAuthorized,
        EscalationOutcome::NotAdministrator, EscalationOutcome::CopyFailed}) {
    EscalationGate gate(SteadyTime{});
    gate.record(answer, SteadyTime{}, "detail");
    EXPECT_EQ(gate.state(), EscalationGate::State::Stopped);
    const auto notice = gate.take_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->why, answer);
    EXPECT_EQ(notice->detail, "detail");
    EXPECT_FALSE(notice->restored);
    EXPECT_EQ(gate.waiting_because(), answer);
  }
}

TEST(EscalationRetry, ACarriedOverNoticeIsGivenOnlyWhenATokenIsMissing) {
  const SteadyTime t0{};
  // A configuration that finds a token: nothing to say, and free to ask later.
  EscalationGate found(t0);
  found.stop_until_asked({EscalationOutcome::Declined, "", false});
  std::int64_t retries = 2;
  EscalationTurn turn = take_escalation_turn(retries, found, t0);
  EXPECT_TRUE(turn.held_back);
  settle_escalation(retries, found, turn, EscalationOutcome::NotRun, true, t0);
  EXPECT_FALSE(found.take_notice());
  EXPECT_EQ(found.state(), EscalationGate::State::Free);

  // One that finds none: the notice, once, marked as carried over.
  EscalationGate missing(t0);
  missing.stop_until_asked({EscalationOutcome::NotAuthorized, "", false});
  retries = 2;
  for (int i = 0; i < 3; ++i) {
    turn = take_escalation_turn(retries, missing, t0);
    settle_escalation(retries, missing, turn, EscalationOutcome::NotRun, false, t0);
  }
  EXPECT_EQ(retries, 2);
  const auto notice = missing.take_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->why, EscalationOutcome::NotAuthorized);
  EXPECT_TRUE(notice->restored);
  EXPECT_FALSE(missing.take_notice());

  // A user who is not an administrator was told by the run that found it:
  // later starts hold back without a word, and say why in the menu.
  EscalationGate told(t0);
  told.stop_until_asked({EscalationOutcome::NotAdministrator, "", false}, true);
  retries = 2;
  for (int i = 0; i < 3; ++i) {
    turn = take_escalation_turn(retries, told, t0 + seconds(i * 60));
    EXPECT_FALSE(turn.escalate);
    settle_escalation(retries, told, turn, EscalationOutcome::NotRun, false, t0);
  }
  EXPECT_FALSE(told.take_notice());
  EXPECT_EQ(told.waiting_because(), EscalationOutcome::NotAdministrator);
  told.ask_again(t0 + seconds(600));
  EXPECT_TRUE(take_escalation_turn(retries, told, t0 + seconds(600)).escalate);
}

TEST(EscalationRetry, TheBudgetRule) {
  const SteadyTime t0{};
  EscalationGate free_gate(t0);
  EscalationGate stopped(t0);
  stopped.record(EscalationOutcome::Declined, t0);
  struct Case {
    const char* what;
    std::int64_t retries;
    const EscalationGate& gate;
    bool replacing_rejected;
    bool found;
    bool escalate;
    std::int64_t retries_after;
  } cases[] = {
      {"first look", 2, free_gate, false, false, true, 1},
      {"second look", 1, free_gate, false, true, false, 0},
      {"second look, replacing a rejected copy", 1, free_gate, true, true, true, 0},
      {"spent: no replacement", 0, free_gate, true, false, false, -1},
      {"held back, nothing found: given back", 2, stopped, false, false, false, 2},
      // A token that turns up while the gate holds counts as usual, so
      // that one the service rejects ends where the budget says.
      {"held back, a token found: spent", 2, stopped, false, true, false, 1},
      {"held back replacement, a token found: spent", 1, stopped, true, true, false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t retries = c.retries;
    const EscalationTurn turn = take_escalation_turn(retries, c.gate, t0, c.replacing_rejected);
    EXPECT_EQ(turn.escalate, c.escalate) << c.what;
    EscalationGate gate = c.gate;
    settle_escalation(retries, gate, turn, EscalationOutcome::NotRun, c.found, t0);
    EXPECT_EQ(retries, c.retries_after) << c.what;
  }
}

// A client with no token anywhere, a stand-in pkexec that ends with the
// statuses listed in `statuses` (one a line, one per run, the last one
// repeated) and counts its runs, no terminal, and a clock the test moves.
class EscalatingClient : public ::testing::Test {
 protected:
  TempDir service, home, bin;
  SteadyTime now{};
  bool administrator = true;
  std::optional<testing::ScopedEnv> path;

  void SetUp() override {
    // The stand-in comes first; the shell tools it uses after it.
    path.emplace("PATH", bin.path() + ":/usr/bin:/bin");
    bin.write(
        "pkexec",
        "#!/bin/sh\n"
        "echo run >> \"" +
            bin.file("runs") +
            "\"\n"
            "n=$(wc -l < \"" +
            bin.file("runs") +
            "\")\n"
            "s=$(sed -n \"${n}p\" \"" +
            bin.file("statuses") +
            "\")\n"
            "[ -n \"$s\" ] || s=$(tail -n 1 \"" +
            bin.file("statuses") +
            "\")\n"
            "if [ \"$s\" = copy ]; then printf tok > \"$3/.velMoraAuthToken\"; exit 0; fi\n"
            "if [ \"$s\" = noagent ]; then\n"
            "  echo 'Error creating textual authentication agent: no tty' >&2; exit 127\n"
            "fi\n"
            "if [ \"$s\" = fail ]; then\n"
            "  echo \"ERROR: unable to save the access token: $3/.velMoraAuthToken: Read-only "
            "file system\" >&2; exit 1\n"
            "fi\n"
            "if [ \"$s\" = 127 ]; then echo 'Error executing command as another user: Not "
            "authorized' >&2; fi\n"
            "exit $s\n");
    std::filesystem::permissions(bin.file("pkexec"), std::filesystem::perms::owner_all);
  }

  ServiceClient make_client() {
    ServiceClient::Options options;
    options.discovery.service_home = service.path();
    options.discovery.executable = "/usr/bin/velmora-ui";
    options.discovery.terminal = false;
    options.discovery.administrator = administrator;
    options.home = [this] { return std::optional<std::string>(home.path()); };
    options.now = [this] { return now; };
    return ServiceClient({"status", "network"}, options);
  }

  int runs() const {
    const std::string text = bin.read("runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(EscalatingClient, NoAgentIsRetriedOnScheduleWithoutSpendingTheBudget) {
  bin.write("statuses", "noagent\nnoagent\ncopy\n");
  ServiceClient client = make_client();
  client.sync_client_config();
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(client.retries_left, 2);

  // The worker configures every tick; none of these ask again before the
  // interval is over, and a quiet retry shows nothing new.
  for (int ms = 250; ms < 3000; ms += 250) {
    now = SteadyTime{} + std::chrono::milliseconds(ms);
    client.sync_client_config();
  }
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(client.retries_left, 2);

  client.take_changed();
  now = SteadyTime{} + kAgentRetryInterval;
  client.sync_client_config();
  EXPECT_EQ(runs(), 2);
  EXPECT_FALSE(client.changed()) << "a quiet retry leaves the menu alone";
  now = SteadyTime{} + 2 * kAgentRetryInterval;
  client.sync_client_config();
  EXPECT_EQ(runs(), 3);
  EXPECT_TRUE(client.configured());
  EXPECT_EQ(client.auth_token, "tok");
  // The one successful escalation spent one retry, as the first one always did.
  EXPECT_EQ(client.retries_left, 1);
  EXPECT_FALSE(client.escalation.take_notice());
  EXPECT_FALSE(client.awaiting_token());
}

TEST_F(EscalatingClient, DismissedStopsAskingUntilAskedAgain) {
  bin.write("statuses", "126\ncopy\n");
  ServiceClient client = make_client();
  client.take_changed();
  client.sync_client_config();
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(client.changed()) << "the tray's loop must see the notice";
  EXPECT_TRUE(client.escalation.take_notice());
  EXPECT_TRUE(client.awaiting_token());
  for (int s = 1; s < 30; ++s) {
    now = SteadyTime{} + seconds(s);
    client.sync_client_config();
  }
  EXPECT_EQ(runs(), 1) << "a no is not asked again by the tray itself";
  EXPECT_EQ(client.retries_left, 2);

  client.escalation.ask_again(now);
  client.sync_client_config();
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(client.auth_token, "tok");
}

// Each answer that is not "no agent yet" stops asking, with its own notice,
// and the tray never asks again by itself (three minutes of ticks here).
TEST_F(EscalatingClient, AnAnswerIsNeverAskedAgainByTheTrayItself) {
  struct Case {
    const char* status;
    bool administrator;
    EscalationOutcome why;
    std::string detail;
  } cases[] = {
      {"127", true, EscalationOutcome::NotAuthorized, ""},
      {"126", true, EscalationOutcome::Declined, ""},
      {"127", false, EscalationOutcome::NotAdministrator, ""},
      {"126", false, EscalationOutcome::NotAdministrator, ""},
      {"fail", true, EscalationOutcome::CopyFailed,
       home.path() + "/.velMoraAuthToken: Read-only file system"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(bin.file("runs"));
    bin.write("statuses", std::string(c.status) + "\n");
    now = SteadyTime{};
    administrator = c.administrator;
    ServiceClient client = make_client();
    for (int ms = 0; ms <= 180'000; ms += 250) {
      now = SteadyTime{} + std::chrono::milliseconds(ms);
      client.sync_client_config();
    }
    EXPECT_EQ(runs(), 1) << c.status;
    EXPECT_EQ(client.retries_left, 2) << c.status;
    EXPECT_TRUE(client.awaiting_token()) << c.status;
    const auto notice = client.escalation.take_notice();
    ASSERT_TRUE(notice) << c.status;
    EXPECT_EQ(notice->why, c.why) << c.status;
    EXPECT_EQ(notice->detail, c.detail) << c.status;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(PolkitAdmin, TheIdentitiesTheAdminRulesName) {
  EXPECT_EQ(admin_identities_in("polkit.addAdminRule(function(action, subject) {\n"
                                "    return [\"unix-group:sudo\"];\n});\n"),
            std::vector<std::string>{"unix-group:sudo"});
  EXPECT_EQ(
      admin_identities_in("polkit.addAdminRule(function(a, s) { return "
                          "[\"unix-group:wheel\", \"unix-user:ops\", \"unix-group:sudo\"]; });"),
      (std::vector<std::string>{"unix-group:wheel", "unix-group:sudo", "unix-user:ops"}));
  EXPECT_EQ(admin_identities_in("[Configuration]\nAdminIdentities=unix-group:admin;unix-user:0\n"),
            (std::vector<std::string>{"unix-group:admin", "unix-user:0"}));
  // A rule that is not an admin rule names whom it allows, not who is one.
  EXPECT_TRUE(admin_identities_in("polkit.addRule(function(a, s) { if (s.isInGroup(\"netdev\")) "
                                  "return polkit.Result.YES; }); // unix-group:netdev")
                  .empty());

  const std::vector<std::string> debian{"unix-group:sudo"};
  EXPECT_TRUE(is_admin_identity(1000, "lena", {"lena", "sudo"}, debian));
  EXPECT_FALSE(is_admin_identity(1001, "tom", {"tom", "users", "netdev"}, debian));
  EXPECT_TRUE(is_admin_identity(1001, "tom", {"tom"}, {"unix-user:tom"}));
  EXPECT_TRUE(is_admin_identity(0, "root", {"root"}, debian));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// What the next start of the tray makes of the record a notice left: an
// answer of no is said once more, a user who is not an administrator is
// not told again (and the record stays for the starts after), a missing
// agent is looked for anew.
TEST(TokenPermissionRecord, WhatTheNextStartsMakeOfIt) {
  struct Case {
    EscalationOutcome why;
    bool said_again;
    bool record_kept;
    EscalationGate::State second, third;  // at the second and third start
  } cases[] = {
      // Said once more, then asked again.
      {EscalationOutcome::Declined, true, false, EscalationGate::State::Stopped,
       EscalationGate::State::Free},
      {EscalationOutcome::NotAdministrator, false, true, EscalationGate::State::Stopped,
       EscalationGate::State::Stopped},
      {EscalationOutcome::NoAgent, false, false, EscalationGate::State::Free,
       EscalationGate::State::Free},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string record = token_permission_record_path(dir.path());
    EscalationGate first(SteadyTime{});
    first.record(c.why, SteadyTime{} + kAgentNoticeAfter);
    const auto given = first.take_notice();
    ASSERT_TRUE(given);
    record_token_permission_notice(*given, record);

    for (int start = 2; start <= 3; ++start) {
      EscalationGate next(SteadyTime{});
      restore_token_permission_notice(next, record);
      EXPECT_EQ(next.state(), start == 2 ? c.second : c.third)
          << static_cast<int>(c.why) << " " << start;
      next.held_back();
      const auto notice = next.take_notice();
      if (notice) record_token_permission_notice(*notice, record);
      EXPECT_EQ(notice.has_value(), c.said_again && start == 2) << start;
      EXPECT_EQ(std::filesystem::exists(record), c.record_kept) << start;
    }
  }
}

TEST(TokenPermissionRecord, TheNoticesNameWhatToInstallAndWhatToType) {
  const std::string command = "pkexec velmora-ui copy_authtoken \"$HOME\"";
  for (bool after_request : {false, true}) {
    const std::string body =
        token_permission_body({EscalationOutcome::NoAgent, "", false, after_request});
    EXPECT_NE(body.find("policykit-1-gnome"), std::string::npos) << body;
    EXPECT_NE(body.find(command), std::string::npos) << body;
    EXPECT_EQ(body.starts_with("Trying again"), after_request) << body;
  }
  const std::string not_admin =
      token_permission_body({EscalationOutcome::NotAdministrator, "", false, false});
  EXPECT_NE(not_admin.find(command), std::string::npos);
  EXPECT_TRUE(token_permission_body({EscalationOutcome::NotAuthorized, "", false, false})
                  .starts_with("The password was not accepted."));
}

}  // namespace
}  // namespace velmora
