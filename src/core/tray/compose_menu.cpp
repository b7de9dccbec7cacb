#include "core/tray/compose_menu.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "core/base/json.h"
#include "core/tray/login_expiry.h"
#include "core/tray/menu_actions.h"
#include "core/tray/menu_text.h"

namespace velmora {
namespace {

using Rows = std::vector<TrayMenuItem>;

TrayMenuItem action_row(std::string label, TrayAction action) {
  return {TrayMenuItem::Item{std::move(label), std::move(action), false, false}};
}

// The option switches are the menu's only check rows.
TrayMenuItem check_row(std::string label, TrayAction action, bool checked) {
  return {TrayMenuItem::Item{std::move(label), std::move(action), checked, false, true}};
}

TrayMenuItem disabled_row(std::string label) {
  return {TrayMenuItem::Item{std::move(label), std::nullopt, false, true}};
}

TrayMenuItem separator() {
  return {TrayMenuItem::Separator{}};
}

TrayMenuItem submenu(std::string label, Rows children) {
  return {TrayMenuItem::Submenu{std::move(label), std::move(children)}};
}

std::string text_or_empty(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

struct SsoRow {
  std::string id;
  std::string url;
};

struct SavedEntry {
  std::string id;
  std::string name;
  std::string settings;
};

const std::pair<const char*, const char*> kOptionRows[] = {
    {"Allow Managed Addresses", "allowManaged"},
    {"Allow Assignment of Global IPs", "allowGlobal"},
    {"Allow Default Router Override", "allowDefault"},
    {"Allow DNS Configuration", "allowDNS"},
};

void add_address_rows(const Json& network, Rows& children, bool& separated) {
  const Json* addresses = member(network, "assignedAddresses");
  if (addresses == nullptr || !addresses->is_array() || addresses->empty()) return;
  children.push_back(separator());
  separated = true;
  Rows rows;
  for (const Json& address : *addresses) {
    if (!address.is_string()) continue;
    std::string text = address.get<std::string>();
    rows.push_back(action_row(text, copy_managed_address_action(text)));
  }
  // A submenu without rows would show nothing at all.
  if (!rows.empty()) children.push_back(submenu("Managed Addresses ", std::move(rows)));
}

void add_route_rows(const Json& network, const std::string& device, Rows& children,
                    bool separated) {
  const Json* routes = member(network, "routes");
  if (routes == nullptr || !routes->is_array() || routes->empty()) return;
  if (!separated) children.push_back(separator());
  std::vector<ManagedRoute> pairs;
  pairs.reserve(routes->size());
  for (const Json& route : *routes) {
    const Json* target = member(route, "target");
    if (target == nullptr || !target->is_string()) continue;
    std::string via = string_member(route, "via");
    pairs.push_back({target->get<std::string>(), via.empty() ? device : std::move(via)});
  }
  if (pairs.empty()) return;
  sort_routes(pairs);
  Rows rows;
  rows.reserve(pairs.size());
  for (const ManagedRoute& r : pairs) {
    std::string label = r.target + " via " + r.gateway;
    rows.push_back(action_row(label, copy_route_action(label)));
  }
  children.push_back(submenu("Managed Routes ", std::move(rows)));
}

TrayMenuItem network_row(TrayContext& ctx, const std::string& id, const Json& network,
                         std::vector<SsoRow>& sso_rows) {
  {
    auto pending = ctx.pending_join_ids->lock();
    std::erase(*pending, id);
  }
  const std::string name = string_member(network, "name");
  const std::string status = string_member(network, "status", "REQUESTING_CONFIGURATION");
  const std::string device = string_member(network, "portDeviceName");

  Rows children;
  children.reserve(24);
  children.push_back(action_row("Network ID:\t\t  " + id, copy_network_id_action(id)));
  children.push_back(separator());
  for (const auto& [label, option] : kOptionRows) {
    const bool checked = bool_member(network, option);
    children.push_back(
        check_row(label, toggle_option_action(ctx.client, id, option, checked), checked));
  }
  children.push_back(separator());
  if (const Json* mac = member(network, "mac"); mac != nullptr && mac->is_string()) {
    children.push_back(disabled_row("Ethernet:\t\t\t  " + mac->get<std::string>()));
  }
  if (!device.empty()) children.push_back(disabled_row("Device:\t\t\t  " + device));
  if (const Json* type = member(network, "type"); type != nullptr && type->is_string()) {
    children.push_back(disabled_row("Type:\t\t\t  " + type->get<std::string>()));
  }
  if (const Json* dns = member(network, "dns"); dns != nullptr && dns->is_object()) {
    const std::string domain = string_member(*dns, "domain");
    if (!domain.empty()) children.push_back(disabled_row("DNS Domain:\t\t  " + domain));
  }
  children.push_back(separator());
  children.push_back(disabled_row("Status:\t\t\t  " + status));
  if (status == "OK") {
    ctx.sso_notified->lock()->erase(id);
    if (const auto ms = authentication_expiry_ms(network)) {
      // A time beyond the calendar's range gets no row rather than a crash.
      if (const auto when = format_local_time(*ms)) {
        children.push_back(disabled_row("Auth Expire:\t\t  " + *when));
      }
    }
  } else if (status == "AUTHENTICATION_REQUIRED") {
    if (const Json* url = member(network, "authenticationURL");
        url != nullptr && url->is_string()) {
      sso_rows.push_back({id, url->get<std::string>()});
      children.push_back(
          action_row("Open SSO Login URL...", open_login_url_action(url->get<std::string>())));
    }
  }
  bool separated = false;
  add_address_rows(network, children, separated);
  add_route_rows(network, device, children, separated);
  children.push_back(separator());
  children.push_back(
      action_row("Disconnect ", disconnect_action(ctx.client, id, name, dump_compact(network))));
  return submenu(id + "\t" + name + "  ", std::move(children));
}

std::vector<SavedEntry> saved_entries(const Json& saved) {
  std::vector<SavedEntry> entries;
  if (!saved.is_object()) return entries;
  for (const Json& entry : saved) {
    if (!entry.is_object()) continue;
    const Json* id = member(entry, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().size() != 16) {
      continue;
    }
    entries.push_back(
        {id->get<std::string>(), string_member(entry, "name"), string_member(entry, "settings")});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SavedEntry& a, const SavedEntry& b) { return a.id < b.id; });
  return entries;
}

TrayMenuItem quit_row(const TrayContext& ctx) {
  return action_row("Quit Velmora UI ", quit_action(ctx.quit_requested));
}

}  // namespace

std::vector<TrayMenuItem> compose_menu(TrayContext& ctx) {
  Rows menu;
  // Each client read takes the lock on its own; rows are built unlocked.
  if (!ctx.client->lock()->reachable()) {
    menu.push_back(disabled_row("Waiting for Velmora system service..."));
    menu.push_back(quit_row(ctx));
    return menu;
  }
  const std::string address = text_or_empty(ctx.client->lock()->with("status", "address"));
  const std::string version = text_or_empty(ctx.client->lock()->with("status", "version"));

  menu.push_back(action_row("My Address:  " + address + " ", copy_address_action(address)));
  menu.push_back(action_row("Join New Network...", join_window_action(ctx)));
  menu.push_back(separator());

  const std::vector<std::pair<std::string, Json>> networks = ctx.client->lock()->networks();
  // One row per network plus a few: no large reallocations while composing.
  menu.reserve(networks.size() + 16);
  std::vector<SsoRow> sso_rows;
  bool listed = false;
  if (!networks.empty()) {
    menu.push_back(separator());
    for (const auto& [id, network] : networks) {
      menu.push_back(network_row(ctx, id, network, sso_rows));
      listed = true;
    }
  }

  std::vector<std::string> pending;
  {
    auto ids = ctx.pending_join_ids->lock();
    pending = *ids;
  }
  for (std::string& id : pending) {
    menu.push_back(disabled_row(std::move(id)));
    listed = true;
  }
  if (!listed) menu.push_back(disabled_row("(no networks joined)"));
  menu.push_back(separator());

  std::vector<SavedEntry> saved;
  {
    auto client = ctx.client->lock();
    saved = saved_entries(client->saved_networks);
  }
  // networks() is sorted by ID, so a joined ID is found by bisection.
  std::vector<std::string> joined_ids;
  joined_ids.reserve(networks.size());
  for (const auto& network : networks) joined_ids.push_back(network.first);
  bool any_saved = false;
  for (SavedEntry& entry : saved) {
    const bool joined = std::binary_search(joined_ids.begin(), joined_ids.end(), entry.id);
    if (joined) continue;
    Rows children;
    children.push_back(
        action_row("Reconnect", reconnect_action(ctx.client, entry.id, entry.settings)));
    children.push_back(action_row("Forget", forget_action(ctx.client, entry.id)));
    menu.push_back(submenu(entry.id + "\t" + entry.name + "  ", std::move(children)));
    any_saved = true;
  }
  if (any_saved) menu.push_back(separator());

  if (!sso_rows.empty()) {
    std::sort(sso_rows.begin(), sso_rows.end(), [](const SsoRow& a, const SsoRow& b) {
      return std::tie(a.id, a.url) < std::tie(b.id, b.url);
    });
    for (SsoRow& row : sso_rows) {
      menu.push_back(action_row(row.id + "\tOpen SSO Login URL... ",
                                open_login_url_action(std::move(row.url))));
    }
    menu.push_back(separator());
  }
  menu.push_back(separator());
  menu.push_back(action_row("Secure Chat...", chat_window_action(ctx)));
  menu.push_back(action_row("About ", about_window_action(ctx, version)));
  menu.push_back(quit_row(ctx));
  return menu;
}

}  // namespace velmora
