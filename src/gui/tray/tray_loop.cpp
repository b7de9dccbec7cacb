#include "gui/tray/tray_loop.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/application_paths.h"
#include "core/desktop/menu_host.h"
#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/tray/children.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_depth.h"
#include "core/tray/sso_logins.h"
#include "core/tray/submenu_cap.h"
#include "core/tray/token_permission.h"
#include "gui/tray/native_tray.h"

namespace velmora {
namespace {

void announce_sso_logins(TrayContext& ctx) {
  std::vector<SsoLogin> logins;
  {
    auto client = ctx.client->lock();
    logins = collect_sso_logins(*client);
  }
  // The client lock is released before sso_notified is taken.
  notify_new_sso_logins(ctx, logins, [](const SsoLogin& login) {
    std::string body = sso_notification_body(login.id);
    // Only a web page is offered, as in the menu; the action runs on the main
    // thread (see keep_notification_actions_on in tray_main).
    if (!is_web_url(login.url)) {
      notify(body);
      return;
    }
    notify_with_action(body, _(kSsoLoginActionLabel), [url = login.url] { open_login_url(url); });
  });
}

// Once each time the tray stopped asking for the token by itself; the
// action asks once more (it runs on the main thread, like a menu click).
void announce_token_permission(TrayContext& ctx) {
  // Formed once: this runs at every turn, and the paths are settled at start.
  static const std::string record =
      token_permission_record_path(application_paths().application_home);
  const auto notice = take_token_permission_notice(*ctx.client, record);
  if (!notice) return;
  notify_with_action(
      token_permission_body(*notice), _(kTokenPermissionAction),
      [client = ctx.client] { ask_for_token_permission_again(*client, record); },
      NotificationLife::Resident);
}

void refresh_menu(TrayContext& ctx, Tray& tray, std::string& installed_icon, StatusGlance& glance) {
  glance.read(ctx.client);
  // Asked again at every refresh: this writes the icon anew if it was
  // deleted. It is the icon of the state read now; the menu model changes
  // only what differs, so a new state alone leaves the menu's rows alone.
  std::string icon = glance.icon_path();
  std::optional<std::string> new_icon;
  if (icon != installed_icon) {
    new_icon = icon;
    installed_icon = std::move(icon);
  }
  tray.update(new_icon, compose_shown_menu(ctx));
  glance.show();
}

}  // namespace

std::vector<TrayMenuItem> compose_shown_menu(TrayContext& ctx) {
  std::vector<TrayMenuItem> rows = compose_menu(ctx);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (host_draws_two_levels(menu_host_program(), desktop != nullptr ? desktop : ""))
    rows = flatten_to_two_levels(std::move(rows));
  return cap_submenu_rows(std::move(rows));
}

bool tray_loop_turn(TrayContext& ctx, Tray& tray, std::string& installed_icon,
                    StatusGlance& glance) {
  // Closed windows are collected by their child watch (see children.h).
  if (!ctx.reap_by_watch) reap_children(ctx);
  // What is announced follows a change of the service's state (or of time,
  // in the glance), never a turn by itself: the tray's own notifications
  // wake the loop (the server's replies, NotificationClosed and
  // ActionInvoked), and a turn that announced again would feed itself.
  if (ctx.changed->exchange(false)) {
    // The parsed state lives only while a refresh reads it: at the scale of
    // a big node it is several times the size of the bytes kept between.
    ctx.client->lock()->restore_results();
    announce_sso_logins(ctx);
    refresh_menu(ctx, tray, installed_icon, glance);
    ctx.client->lock()->release_results();
  }
  announce_token_permission(ctx);
  glance.announce();
  // Sleeps until an event arrives: a click, a D-Bus call, the worker's
  // wake-up after it raised `changed`, or the glance's wake-up when a warning
  // or notice falls due.
  if (tray_loop(1) != 0) return false;
  return !ctx.quit_requested->load();
}

}  // namespace velmora
