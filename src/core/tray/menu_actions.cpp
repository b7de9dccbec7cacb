/*
 * Turns a clicked row's command value into its effect, in two stages. A command that concerns the
 * service is first translated into the worker's own form and sent over the channel, which ends the
 * handling. Any other command is matched by its type and starts a copy, a web page, a permission
 * request or a window, or raises the quit flag. Copies report their outcome later, through a
 * callback.
 */
#include "core/tray/menu_actions.h"

#include <optional>
#include <type_traits>
#include <variant>

#include "core/base/application_paths.h"
#include "core/base/c_edge.h"
#include "core/desktop/clipboard.h"
#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/tray/children.h"
#include "core/tray/token_permission.h"

namespace velmora {
namespace {

namespace cmd = menu_command;

// The copy program runs on the copy thread, never on the main one: a
// program that hangs is ended after its time limit, and the menu answers
// meanwhile. The notice leaves from that thread (notify only queues it).
void copy_and_announce(const std::string& text, const std::string& success_body) {
  // The callback holds its own copy of the text, because the caller's string is a temporary that
  // may be gone when the copy ends.
  copy_to_clipboard_in_background(
      text, [success_body](bool copied) { notify(copy_notification_body(copied, success_body)); });
}

void copy(const cmd::Copy& copy) {
  switch (copy.notice) {
    case cmd::CopyNotice::None:
      // The node address is copied silently, whatever the outcome.
      copy_to_clipboard_in_background(copy.text, nullptr);
      return;
    case cmd::CopyNotice::NetworkId:
      copy_and_announce(copy.text, _("Copied network ID to clipboard."));
      return;
    case cmd::CopyNotice::Address:
      copy_and_announce(copy.text, _("Copied address to clipboard."));
      return;
    case cmd::CopyNotice::Route:
      copy_and_announce(copy.text, _("Copied managed route to clipboard."));
      return;
  }
}

}  // namespace

std::string copy_notification_body(bool copied, const std::string& success_body) {
  // The failure text is only marked for translation where it is defined, so it is translated here;
  // the success text arrives translated.
  return copied ? success_body : std::string(_(kCopyFailedBody));
}

std::string address_without_prefix(const std::string& row) {
  return row.substr(0, row.find('/'));
}

std::optional<ServiceCommand> service_command_of(const MenuCommand& command) {
  namespace svc = service_command;
  if (const auto* c = std::get_if<cmd::Toggle>(&command)) {
    // The new value comes from what the row showed, not from the current state: clicking a row
    // that showed true twice asks for false twice.
    return svc::SetOption{c->id, c->member, !c->checked};
  }
  if (const auto* c = std::get_if<cmd::Disconnect>(&command)) return *c;
  if (const auto* c = std::get_if<cmd::Reconnect>(&command)) return *c;
  if (const auto* c = std::get_if<cmd::Forget>(&command)) return *c;
  return std::nullopt;
}

void run_menu_command(const MenuCommand& command, TrayContext& ctx) {
  at_c_edge("menu action", [&] {
    // This must come before the visit, which has no branch for these four types and would silently
    // do nothing.
    if (std::optional<ServiceCommand> asked = service_command_of(command)) {
      ctx.commands->send(std::move(*asked));
      return;
    }
    std::visit(
        [&](const auto& c) {
          using Kind = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<Kind, cmd::Copy>) {
            copy(c);
          } else if constexpr (std::is_same_v<Kind, cmd::OpenUrl>) {
            open_login_url(c.url);
          } else if constexpr (std::is_same_v<Kind, cmd::GrantAccess>) {
            ask_for_token_permission_again(
                *ctx.commands, token_permission_record_path(application_paths().application_home));
          } else if constexpr (std::is_same_v<Kind, cmd::OpenJoin>) {
            request_join_window(ctx);
          } else if constexpr (std::is_same_v<Kind, cmd::OpenChat>) {
            start_chat_window(ctx);
          } else if constexpr (std::is_same_v<Kind, cmd::OpenAbout>) {
            start_about_window(ctx, c.version);
          } else if constexpr (std::is_same_v<Kind, cmd::Quit>) {
            ctx.quit_requested->store(true);
          }
        },
        command);
  });
}

}  // namespace velmora
