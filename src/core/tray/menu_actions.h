// The actions behind the tray menu's rows. Each factory binds copies of the
// texts and clones of the shared handles it is given, so an action stays
// valid after the menu that carried it has been replaced.
#pragma once

#include <string>

#include "core/base/i18n.h"
#include "core/tray/tray_context.h"
#include "core/tray/tray_menu_item.h"

namespace velmora {

inline constexpr const char* kCopyFailedBody = N_("Could not copy to clipboard.");

// The notification after a copy: the success text only when the copy worked
// (both translated).
std::string copy_notification_body(bool copied, const std::string& success_body);

// A managed address row without its prefix length: the text before the
// first "/" (all of it when there is none).
std::string address_without_prefix(const std::string& row);

// The POST body of an option row: the opposite of the state it showed.
std::string toggle_body(const std::string& member, bool checked);

TrayAction copy_address_action(std::string address);
TrayAction copy_network_id_action(std::string id);
TrayAction copy_managed_address_action(std::string row);
TrayAction copy_route_action(std::string row);
TrayAction open_login_url_action(std::string url);

// `member` is the network member behind the row, e.g. "allowDNS".
TrayAction toggle_option_action(SharedClient client, std::string id, std::string member,
                                bool checked);
TrayAction disconnect_action(SharedClient client, std::string id, std::string name,
                             std::string settings);
TrayAction reconnect_action(SharedClient client, std::string id, std::string settings);
TrayAction forget_action(SharedClient client, std::string id);

// The window actions and Quit; `ctx` is a copy of the context's handles.
TrayAction join_window_action(TrayContext ctx);
TrayAction chat_window_action(TrayContext ctx);
TrayAction about_window_action(TrayContext ctx, std::string version);
TrayAction quit_action(AtomicFlag quit_requested);

}  // namespace velmora
