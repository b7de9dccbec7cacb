#include "core/tray/compose_menu.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "core/base/bidi_isolation.h"
#include "core/base/i18n.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/service/network_id.h"
#include "core/tray/login_expiry.h"
#include "core/tray/menu_actions.h"
#include "core/tray/menu_text.h"
#include "core/tray/token_permission.h"
#include "core/tray/tray_status.h"

namespace velmora {
namespace {

using Rows = std::vector<TrayMenuItem>;

TrayMenuItem action_row(std::string label, MenuCommand action) {
  return {TrayMenuItem::Item{std::move(label), std::move(action), false, false}};
}

// The option switches are the menu's only check rows.
TrayMenuItem check_row(std::string label, MenuCommand action, bool checked) {
  return {TrayMenuItem::Item{std::move(label), std::move(action), checked, false, true}};
}

TrayMenuItem disabled_row(std::string label) {
  return {TrayMenuItem::Item{std::move(label), std::nullopt, false, true}};
}

// A row whose action would make a request for a network ID that is not
// one (see is_network_id): shown as it would be, but inert.
TrayMenuItem inert(TrayMenuItem row) {
  if (auto* item = std::get_if<TrayMenuItem::Item>(&row.row)) {
    item->action.reset();
    item->disabled = true;
  }
  return row;
}

// A detail of a network: reached by the keyboard and read by screen
// readers, and no choice.
TrayMenuItem information_row(std::string label) {
  TrayMenuItem::Item item{std::move(label), std::nullopt, false, false};
  item.information = true;
  return {std::move(item)};
}

TrayMenuItem separator() {
  return {TrayMenuItem::Separator{}};
}

TrayMenuItem submenu(std::string label, Rows children, std::string description = {}) {
  return {TrayMenuItem::Submenu{std::move(label), std::move(children), std::move(description)}};
}

// A joined or saved network's row: its ID, a tab, its name. Each is the
// service's text, isolated on its own so neither can reorder the other.
std::string network_label(const std::string& id, const std::string& name) {
  return isolate_direction(id) + "\t" + isolate_direction(name) + "  ";
}

namespace cmd = menu_command;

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
    {N_("Allow Managed Addresses"), "allowManaged"},
    {N_("Allow Assignment of Global IPs"), "allowGlobal"},
    {N_("Allow Default Router Override"), "allowDefault"},
    {N_("Allow DNS Configuration"), "allowDNS"},
};

// The translated labels of a network's submenu, looked up once per
// composition rather than once per network. The detail rows are templates
// whose tabs line the values up.
struct NetworkTexts {
  // TRANSLATORS: the network's 16-digit ID follows. In every detail row keep
  // the tabs and the two spaces before the value: they line the values up.
  std::string network_id = _("Network ID:\t\t  {}");
  std::string options[4] = {_(kOptionRows[0].first), _(kOptionRows[1].first),
                            _(kOptionRows[2].first), _(kOptionRows[3].first)};
  // TRANSLATORS: the network's Ethernet (MAC) address follows.
  std::string ethernet = _("Ethernet:\t\t\t  {}");
  // TRANSLATORS: the name of the network's virtual network device follows.
  std::string device = _("Device:\t\t\t  {}");
  // TRANSLATORS: the network's type as the service names it (PRIVATE, PUBLIC) follows.
  std::string type = _("Type:\t\t\t  {}");
  std::string dns_domain = _("DNS Domain:\t\t  {}");
  // TRANSLATORS: the network's status as the service names it (OK,
  // ACCESS_DENIED...) follows; the status itself stays as it is.
  std::string status = _("Status:\t\t\t  {}");
  // TRANSLATORS: the local date and time at which the network's login expires follows.
  std::string auth_expire = _("Auth Expire:\t\t  {}");
  std::string open_login = _("Open SSO Login URL...");
  // TRANSLATORS: a submenu of the network's addresses; the trailing space is kept.
  std::string managed_addresses = _("Managed Addresses ");
  // TRANSLATORS: a submenu of the network's routes; the trailing space is kept.
  std::string managed_routes = _("Managed Routes ");
  // TRANSLATORS: leaves the network; the trailing space is kept.
  std::string disconnect = _("Disconnect ");
};

void add_address_rows(const NetworkTexts& texts, const Json& network, Rows& children,
                      bool& separated) {
  const Json* addresses = member(network, "assignedAddresses");
  if (addresses == nullptr || !addresses->is_array() || addresses->empty()) return;
  children.push_back(separator());
  separated = true;
  Rows rows;
  for (const Json& address : *addresses) {
    if (!address.is_string()) continue;
    std::string text = address.get<std::string>();
    rows.push_back(action_row(isolate_direction(text),
                              cmd::Copy{address_without_prefix(text), cmd::CopyNotice::Address}));
  }
  // A submenu without rows would show nothing at all.
  if (!rows.empty()) children.push_back(submenu(texts.managed_addresses, std::move(rows)));
}

void add_route_rows(const NetworkTexts& texts, const Json& network, const std::string& device,
                    Rows& children, bool separated) {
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
    // A route row is written as the routing table writes it, and copied as
    // shown (without the isolation marks): it is not translated.
    std::string label = isolate_direction(r.target) + " via " + isolate_direction(r.gateway);
    rows.push_back(action_row(std::move(label),
                              cmd::Copy{r.target + " via " + r.gateway, cmd::CopyNotice::Route}));
  }
  children.push_back(submenu(texts.managed_routes, std::move(rows)));
}

TrayMenuItem network_row(const NetworkTexts& texts, const std::string& id, const Json& network,
                         const PendingOptions& switches, std::vector<SsoRow>& sso_rows) {
  const std::string name = string_member(network, "name");
  const std::string status = string_member(network, "status", "REQUESTING_CONFIGURATION");
  const std::string device = string_member(network, "portDeviceName");

  // The service's text is shown whatever it is; requests go only to a
  // well-formed ID.
  const bool actionable = is_network_id(id);
  auto request_row = [actionable](TrayMenuItem row) {
    return actionable ? std::move(row) : inert(std::move(row));
  };
  Rows children;
  children.reserve(24);
  children.push_back(action_row(fill(texts.network_id, {isolate_direction(id)}),
                                cmd::Copy{id, cmd::CopyNotice::NetworkId}));
  children.push_back(separator());
  for (std::size_t i = 0; i < std::size(kOptionRows); ++i) {
    const char* option = kOptionRows[i].second;
    // A clicked switch keeps its new state until the service was seen to
    // take it, whatever older snapshot this menu is composed from.
    const bool checked = switches.shown(id, option, bool_member(network, option));
    children.push_back(
        request_row(check_row(texts.options[i], cmd::Toggle{id, option, checked}, checked)));
  }
  children.push_back(separator());
  if (const Json* mac = member(network, "mac"); mac != nullptr && mac->is_string()) {
    children.push_back(information_row(
        fill(texts.ethernet, {isolate_direction(mac->get_ref<const std::string&>())})));
  }
  if (!device.empty()) {
    children.push_back(information_row(fill(texts.device, {isolate_direction(device)})));
  }
  if (const Json* type = member(network, "type"); type != nullptr && type->is_string()) {
    children.push_back(information_row(
        fill(texts.type, {isolate_direction(type->get_ref<const std::string&>())})));
  }
  if (const Json* dns = member(network, "dns"); dns != nullptr && dns->is_object()) {
    const std::string domain = string_member(*dns, "domain");
    if (!domain.empty()) {
      children.push_back(information_row(fill(texts.dns_domain, {isolate_direction(domain)})));
    }
  }
  children.push_back(separator());
  std::string status_row = fill(texts.status, {isolate_direction(status)});
  // Screen readers say the network's status with its row, before it opens.
  std::string description =
      collapse_blanks(network_label(id, name)) + ", " + collapse_blanks(status_row);
  children.push_back(information_row(std::move(status_row)));
  if (status == "OK") {
    if (const auto ms = authentication_expiry_ms(network)) {
      // A time beyond the calendar's range gets no row rather than a crash.
      if (const auto when = format_local_time(*ms)) {
        children.push_back(information_row(fill(texts.auth_expire, {*when})));
      }
    }
  } else if (status == "AUTHENTICATION_REQUIRED") {
    if (const Json* url = member(network, "authenticationURL");
        url != nullptr && url->is_string()) {
      sso_rows.push_back({id, url->get<std::string>()});
      children.push_back(action_row(texts.open_login, cmd::OpenUrl{url->get<std::string>()}));
    }
  }
  bool separated = false;
  add_address_rows(texts, network, children, separated);
  add_route_rows(texts, network, device, children, separated);
  children.push_back(separator());
  children.push_back(request_row(action_row(texts.disconnect, cmd::Disconnect{id})));
  return submenu(network_label(id, name), std::move(children), std::move(description));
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

TrayMenuItem quit_row() {
  // TRANSLATORS: the trailing space is kept.
  return action_row(_("Quit Velmora UI "), cmd::Quit{});
}

}  // namespace

std::vector<TrayMenuItem> compose_menu(const ServiceSnapshot& snapshot) {
  Rows menu;
  const std::optional<EscalationOutcome> permission =
      snapshot.reachable ? std::nullopt : snapshot.permission_wait;
  if (permission || !snapshot.reachable) {
    menu.push_back(disabled_row(_("Waiting for Velmora system service...")));
    // The token is missing because of the password dialog's answer (or the
    // want of a dialog): say which, and offer to ask again.
    if (permission) {
      menu.push_back(disabled_row(token_permission_reason(*permission)));
      menu.push_back(action_row(_(kGrantAccessLabel), cmd::GrantAccess{}));
    }
    menu.push_back(quit_row());
    return menu;
  }
  const std::string address = text_or_empty(status_value(snapshot, "address"));
  const std::string version = text_or_empty(status_value(snapshot, "version"));

  // TRANSLATORS: this node's address follows; the two spaces before it and
  // the space after it are kept. Choosing the row copies the address.
  menu.push_back(action_row(fill(_("My Address:  {} "), {isolate_direction(address)}),
                            cmd::Copy{address, cmd::CopyNotice::None}));
  menu.push_back(action_row(_("Join New Network..."), cmd::OpenJoin{}));
  menu.push_back(separator());

  const std::vector<std::pair<std::string, Json>>& networks = snapshot.networks;
  const PendingOptions& switches = snapshot.pending_options;
  const bool unreadable = snapshot.unreadable;
  // One row per network plus a few: no large reallocations while composing.
  menu.reserve(networks.size() + 16);
  std::vector<SsoRow> sso_rows;
  bool listed = false;
  if (!networks.empty()) {
    menu.push_back(separator());
    const NetworkTexts texts;
    for (const auto& [id, network] : networks) {
      menu.push_back(network_row(texts, id, network, switches, sso_rows));
      listed = true;
    }
  }

  for (const std::string& id : snapshot.pending_join_ids) {
    menu.push_back(disabled_row(isolate_direction(id)));
    listed = true;
  }
  // An answer that could not be read is no empty list.
  if (unreadable) {
    menu.push_back(disabled_row(_(kUnreadableAnswerText)));
  } else if (!listed) {
    menu.push_back(disabled_row(_("(no networks joined)")));
  }
  menu.push_back(separator());

  std::vector<SavedEntry> saved = saved_entries(snapshot.saved_networks);
  // The networks are sorted by ID, so a joined ID is found by bisection.
  std::vector<std::string> joined_ids;
  joined_ids.reserve(networks.size());
  for (const auto& network : networks) joined_ids.push_back(network.first);
  bool any_saved = false;
  // TRANSLATORS: joins a network the user disconnected from again.
  const std::string reconnect = _("Reconnect");
  // TRANSLATORS: removes a network the user disconnected from from the menu.
  const std::string forget = _("Forget");
  for (SavedEntry& entry : saved) {
    const bool joined = std::binary_search(joined_ids.begin(), joined_ids.end(), entry.id);
    if (joined) continue;
    Rows children;
    TrayMenuItem reconnect_row = action_row(reconnect, cmd::Reconnect{entry.id, entry.settings});
    children.push_back(is_network_id(entry.id) ? std::move(reconnect_row)
                                               : inert(std::move(reconnect_row)));
    children.push_back(action_row(forget, cmd::Forget{entry.id}));
    menu.push_back(submenu(network_label(entry.id, entry.name), std::move(children)));
    any_saved = true;
  }
  if (any_saved) menu.push_back(separator());

  if (!sso_rows.empty()) {
    std::sort(sso_rows.begin(), sso_rows.end(), [](const SsoRow& a, const SsoRow& b) {
      return std::tie(a.id, a.url) < std::tie(b.id, b.url);
    });
    // TRANSLATORS: a network ID, a tab and the login row; the trailing space is kept.
    const std::string login_row = _("{}\tOpen SSO Login URL... ");
    for (SsoRow& row : sso_rows) {
      menu.push_back(action_row(fill(login_row, {isolate_direction(row.id)}),
                                cmd::OpenUrl{std::move(row.url)}));
    }
    menu.push_back(separator());
  }
  menu.push_back(separator());
  menu.push_back(action_row(_("Secure Chat..."), cmd::OpenChat{}));
  // TRANSLATORS: opens the About window; the trailing space is kept.
  menu.push_back(action_row(_("About "), cmd::OpenAbout{version}));
  menu.push_back(quit_row());
  return menu;
}

}  // namespace velmora
