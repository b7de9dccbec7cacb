// Service state → the worker's snapshot → compose_menu, then the commands
// that edit saved networks, clicked on the rows of the composed menus as a
// user would and carried out by the worker: every option row and every
// Disconnect, then, once the service lists none of those networks any
// more, Reconnect and Forget on every saved network.
//
// Input: the client's results (one JSON document, e.g. {"status":{…},
// "network":[…]}), optionally followed by the byte 0x01 and the saved
// networks as the cache file holds them. Nothing limits the nesting of the
// results. The cache stays in memory; copy, login and window rows are never
// clicked (they would start xclip, the browser or a window, and notify).
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/bidi_isolation.h"
#include "core/base/json.h"
#include "core/service/saved_networks.h"
#include "core/service/service_client.h"
#include "core/service/worker.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_actions.h"
#include "fuzz_support.h"

namespace velmora {
namespace {

using Rows = std::vector<TrayMenuItem>;

// The rows of a network's submenu that edit the client's state and touch
// nothing outside the process, then those of a saved network's submenu.
const std::vector<std::string> kNetworkEdits = {
    "Allow Managed Addresses", "Allow Assignment of Global IPs", "Allow Default Router Override",
    "Allow DNS Configuration", "Disconnect "};
const std::vector<std::string> kSavedEdits = {"Reconnect", "Forget"};

struct Clicks {
  // Rows of a network whose ID is not one: shown greyed, without an action.
  std::size_t inert = 0;
  std::size_t options = 0;
  std::size_t disconnects = 0;
  std::size_t reconnects = 0;
  std::vector<std::string> forgotten;  // the saved submenus' labels
};

// Clicks the rows with these labels directly inside each top-level submenu;
// such labels are fixed texts, never taken from the service's data (an
// address row labelled "Forget" sits one submenu deeper).
Clicks click_all(const Rows& menu, const std::vector<std::string>& labels, ServiceWorker& worker) {
  Clicks clicks;
  for (const TrayMenuItem& row : menu) {
    const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row);
    if (sub == nullptr) continue;
    for (const TrayMenuItem& child : sub->children) {
      const auto* item = std::get_if<TrayMenuItem::Item>(&child.row);
      if (item == nullptr || std::find(labels.begin(), labels.end(), item->label) == labels.end()) {
        continue;
      }
      if (item->disabled) {
        FUZZ_CHECK(!item->action);
        ++clicks.inert;
        continue;
      }
      FUZZ_CHECK(item->action.has_value());
      const std::optional<ServiceCommand> command = service_command_of(*item->action);
      FUZZ_CHECK(command.has_value());
      CommandChannel::Batch batch;
      batch.commands.push_back(*command);
      worker.handle(std::move(batch));
      if (item->label == "Disconnect ") {
        ++clicks.disconnects;
      } else if (item->label == "Reconnect") {
        ++clicks.reconnects;
      } else if (item->label == "Forget") {
        clicks.forgotten.push_back(sub->label);
      } else {
        ++clicks.options;
      }
    }
  }
  return clicks;
}

std::size_t saved_rows(const Rows& menu) {
  std::size_t count = 0;
  for (const TrayMenuItem& row : menu) {
    const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row);
    if (sub == nullptr || sub->children.size() != 2) continue;
    const auto* last = std::get_if<TrayMenuItem::Item>(&sub->children.back().row);
    if (last != nullptr && last->label == "Forget") ++count;
  }
  return count;
}

const std::string& last_label(const Rows& menu) {
  FUZZ_CHECK(!menu.empty());
  const auto* quit = std::get_if<TrayMenuItem::Item>(&menu.back().row);
  FUZZ_CHECK(quit != nullptr);
  return quit->label;
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto input = fuzz::parts(fuzz::as_text(data, size), 2);
  std::optional<Json> results = parse_json(input[0]);
  if (!results || !results->is_object()) return 0;

  ServiceClient::Options options;  // no cache path: saved networks stay in memory
  options.on_budget_spent = [] {};
  ServiceWorker worker(ServiceClient(std::vector<std::string>{"status", "network"}, options),
                       nullptr);
  ServiceClient& client = worker.client();
  client.results = std::move(*results);
  if (std::optional<Json> saved = parse_json(input[1], kCacheMaxDepth);
      saved && saved->is_object()) {
    client.saved_networks = std::move(*saved);
  }
  client.port = 9993;
  client.auth_token = "token";
  client.online = true;

  // What Disconnect should save for each joined ID: the last network
  // listed under it, written compactly. Only well-formed IDs are acted on.
  std::map<std::string, std::string> settings;
  std::size_t networks = 0;
  std::size_t odd = 0;
  for (const auto& [id, network] : client.networks()) {
    if (!is_network_id(id)) {
      ++odd;
      continue;
    }
    ++networks;
    settings[id] = dump_compact(network);
  }
  // A join asked for: pending until listed.
  CommandChannel::Batch join;
  join.commands.push_back(service_command::Join{"a1b2c3d4e5f60718"});
  worker.handle(std::move(join));

  const Rows first = compose_menu(*worker.snapshot());
  FUZZ_CHECK(last_label(first) == "Quit Velmora UI ");
  const Clicks edits = click_all(first, kNetworkEdits, worker);
  FUZZ_CHECK(edits.disconnects == networks && edits.options == 4 * networks);
  FUZZ_CHECK(edits.inert == 5 * odd);
  FUZZ_CHECK(edits.reconnects == 0 && edits.forgotten.empty());
  FUZZ_CHECK(client.pending_deletes.size() == networks);
  // Every switch, and the join.
  FUZZ_CHECK(client.pending_posts.size() == 4 * networks + 1);
  for (const auto& [id, text] : settings) {
    const Json* entry = member(client.saved_networks, id);
    FUZZ_CHECK(entry != nullptr && string_member(*entry, "settings") == text);
    FUZZ_CHECK(string_member(*entry, "id") == id);
  }
  client.pending_posts.clear();
  // The service forgets every network it listed.
  client.results = Json::object();
  client.last_bodies.clear();

  // The saved IDs, each as its row's label begins: isolated when it needs it.
  std::vector<std::string> saved_ids;
  for (const Json& entry : client.saved_networks) {
    const Json* id = member(entry, "id");
    if (id != nullptr && id->is_string() && id->get_ref<const std::string&>().size() == 16) {
      saved_ids.push_back(id->get<std::string>());
    }
  }
  const Rows second = compose_menu(*worker.snapshot());
  const std::size_t saved = saved_rows(second);
  const Clicks undo = click_all(second, kSavedEdits, worker);
  FUZZ_CHECK(undo.reconnects + undo.inert == saved && undo.forgotten.size() == saved);
  FUZZ_CHECK(undo.disconnects == 0 && undo.options == 0);
  FUZZ_CHECK(client.pending_posts.size() == undo.reconnects);
  for (const auto& [path, body] : client.pending_posts) {
    FUZZ_CHECK(path.rfind("network/", 0) == 0 && is_network_id(path.substr(8)));
    (void)body;
  }
  for (const std::string& label : undo.forgotten) {
    // A saved row's label starts with the ID Forget removed, then a tab.
    const auto id = std::find_if(saved_ids.begin(), saved_ids.end(), [&](const std::string& s) {
      return label.starts_with(isolate_direction(s) + "\t");
    });
    FUZZ_CHECK(id != saved_ids.end());
    FUZZ_CHECK(member(client.saved_networks, *id) == nullptr);
  }
  client.online = false;
  const Rows offline = compose_menu(*worker.snapshot());
  FUZZ_CHECK(offline.size() == 2 && last_label(offline) == "Quit Velmora UI ");
  return 0;
}
