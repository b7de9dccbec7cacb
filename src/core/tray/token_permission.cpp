#include "core/tray/token_permission.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/base/application_paths.h"
#include "core/base/file_paths.h"
#include "core/base/text.h"
#include "core/desktop/notify.h"

namespace velmora {
namespace {

// The record's first line names the reason; the second is the detail.
struct ReasonWord {
  EscalationOutcome why;
  const char* word;
};
constexpr ReasonWord kReasonWords[] = {
    {EscalationOutcome::Declined, "declined"},
    {EscalationOutcome::NotAuthorized, "not-authorized"},
    {EscalationOutcome::NotAdministrator, "not-administrator"},
    {EscalationOutcome::NoAgent, "no-agent"},
    {EscalationOutcome::CopyFailed, "copy-failed"},
};

void write_record(const std::string& path, const EscalationNotice& notice) {
  if (path.empty()) return;  // no application directory: nothing is kept
  for (const ReasonWord& reason : kReasonWords) {
    if (reason.why != notice.why) continue;
    std::ofstream out(path, std::ios::trunc);
    out << reason.word << '\n' << notice.detail << '\n';
    return;
  }
}

std::optional<EscalationNotice> read_record(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string word;
  std::string detail;
  std::getline(in, word);
  std::getline(in, detail);
  for (const ReasonWord& reason : kReasonWords) {
    if (word == reason.word) return EscalationNotice{reason.why, repair_utf8(detail), true};
  }
  return std::nullopt;
}

}  // namespace

std::string token_permission_record_path(const std::string& application_home) {
  if (application_home.empty()) return "";
  return join_path(application_home, "token-permission-notice");
}

void record_token_permission_notice(const EscalationNotice& notice,
                                    const std::string& record_path) {
  // No agent is looked for anew at the next start, not carried over.
  if (!notice.restored && notice.why != EscalationOutcome::NoAgent) {
    write_record(record_path, notice);
  }
}

void drop_token_permission_record(const std::string& record_path) {
  if (!record_path.empty()) ::unlink(record_path.c_str());
}

void restore_token_permission_notice(EscalationGate& escalation, const std::string& record_path) {
  std::optional<EscalationNotice> notice = read_record(record_path);
  if (notice && notice->why == EscalationOutcome::NoAgent) notice.reset();
  const bool kept = notice && notice->why == EscalationOutcome::NotAdministrator;
  if (!kept) drop_token_permission_record(record_path);
  if (notice) escalation.stop_until_asked(std::move(*notice), kept);
}

std::string token_permission_body(const EscalationNotice& notice) {
  switch (notice.why) {
    case EscalationOutcome::NotAuthorized:
      return _(kTokenNotAuthorizedBody);
    case EscalationOutcome::NoAgent:
      return fill(_(notice.after_request ? kTokenStillNoAgentBody : kTokenNoAgentBody),
                  {kTerminalCopyCommand, kAgentPackage});
    case EscalationOutcome::NotAdministrator:
      return fill(_(kTokenNotAdministratorBody), {kTerminalCopyCommand});
    case EscalationOutcome::CopyFailed:
      return fill(_(kTokenCopyFailedBody), {notice.detail});
    default:
      return _(kTokenPermissionBody);
  }
}

std::string token_permission_reason(EscalationOutcome why) {
  switch (why) {
    case EscalationOutcome::NoAgent:
      // TRANSLATORS: a greyed row of the tray's menu, under "Waiting for Velmora system
      // service...".
      return _("No authentication agent is running");
    case EscalationOutcome::NotAuthorized:
      // TRANSLATORS: a greyed row of the tray's menu, under "Waiting for Velmora system
      // service...".
      return _("The password was not accepted");
    case EscalationOutcome::NotAdministrator:
      // TRANSLATORS: a greyed row of the tray's menu, under "Waiting for Velmora system
      // service...".
      return _("Only an administrator can grant access");
    case EscalationOutcome::CopyFailed:
      // TRANSLATORS: a greyed row of the tray's menu, under "Waiting for Velmora system
      // service...".
      return _("The access token could not be saved");
    default:
      // TRANSLATORS: a greyed row of the tray's menu, under "Waiting for Velmora system
      // service...".
      return _("The password dialog was dismissed");
  }
}

void ask_for_token_permission_again(CommandChannel& commands, const std::string& record_path) {
  drop_token_permission_record(record_path);
  commands.send(service_command::AskForToken{});
}

void end_for_rejected_token() {
  std::fputs("ERROR: the Velmora service rejected the access token again; ending\n", stderr);
  std::fflush(stderr);
  // Started from the menu or at login there is no terminal to read that
  // line: say it where the user looks, and let it go out first.
  notify(_(kTokenRejectedBody));
  wait_for_notifications();
  // _exit() runs no exit handlers and flushes no stdio buffers, so they are flushed here.
  std::fflush(nullptr);
  ::_exit(1);
}

}  // namespace velmora
