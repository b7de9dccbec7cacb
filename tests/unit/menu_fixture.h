// Snapshots and a worker whose state is set by hand, and a plain-text
// rendering of composed rows so that whole menus compare at a glance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service/service_client.h"
#include "core/service/service_snapshot.h"
#include "core/service/worker.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_actions.h"
#include "core/tray/tray_menu_item.h"

namespace velmora::testing {

// A snapshot of a state set by hand: the parsed answers by path, reachable
// (with a token) unless told otherwise.
inline ServiceSnapshot make_snapshot(const std::string& results_json, bool reachable = true) {
  ServiceSnapshot snapshot;
  snapshot.configured = reachable;
  snapshot.reachable = reachable;
  snapshot.has_token = reachable;
  take_answers(snapshot, Json::parse(results_json));
  return snapshot;
}

// A worker whose client holds a state set by hand (no service behind it:
// its writes stay queued), for what commands do to the state. Its
// snapshots are what the menu is composed from.
struct WorkerFixture {
  explicit WorkerFixture(const std::string& results_json, bool reachable = true,
                         const std::string& cache_path = "")
      : worker(make_client(results_json, reachable, cache_path), [this](SnapshotPtr snapshot) {
          published = std::move(snapshot);
          ++publications;
        }) {}

  static ServiceClient make_client(const std::string& results_json, bool reachable,
                                   const std::string& cache_path) {
    ServiceClient::Options options;
    options.cache_path = cache_path;
    ServiceClient client(std::vector<std::string>{"status", "network"}, options);
    client.results = Json::parse(results_json);
    if (reachable) {
      client.port = 9993;
      client.auth_token = "token";
      client.online = true;
    }
    return client;
  }

  ServiceClient& client() { return worker.client(); }
  std::vector<TrayMenuItem> menu() { return compose_menu(*worker.snapshot()); }
  // What the dispatcher sends for `command`, carried out by the worker.
  void run(const MenuCommand& command) {
    CommandChannel::Batch batch;
    if (auto asked = service_command_of(command)) batch.commands.push_back(std::move(*asked));
    worker.handle(std::move(batch));
  }
  void send(ServiceCommand command) {
    CommandChannel::Batch batch;
    batch.commands.push_back(std::move(command));
    worker.handle(std::move(batch));
  }

  SnapshotPtr published;
  int publications = 0;
  ServiceWorker worker;
};

// One line per row, children indented by two spaces:
//   "* label" enabled with an action, "+ label" the same but checked,
//   "# label" disabled without action, "? label" anything else,
//   "--" a separator, "> label" a submenu.
inline void render_rows(const std::vector<TrayMenuItem>& rows, const std::string& indent,
                        std::string& out) {
  for (const TrayMenuItem& row : rows) {
    out += indent;
    if (const auto* item = std::get_if<TrayMenuItem::Item>(&row.row)) {
      const bool has_action = item->action.has_value();
      if (item->information && !item->disabled && !has_action && !item->checked) {
        out += "i ";  // a detail: reachable, no action
      } else if (item->disabled && !has_action && !item->checked) {
        out += "# ";
      } else if (!item->disabled && has_action) {
        out += item->checked ? "+ " : "* ";
      } else {
        out += "? ";
      }
      out += item->label;
    } else if (std::holds_alternative<TrayMenuItem::Separator>(row.row)) {
      out += "--";
    } else {
      const auto& sub = std::get<TrayMenuItem::Submenu>(row.row);
      out += "> " + sub.label + "\n";
      render_rows(sub.children, indent + "  ", out);
      continue;
    }
    out += "\n";
  }
}

inline std::string render(const std::vector<TrayMenuItem>& rows) {
  std::string out;
  render_rows(rows, "", out);
  return out;
}

// The item with this label, searched depth first; null when there is none.
inline const TrayMenuItem::Item* find_item(const std::vector<TrayMenuItem>& rows,
                                           const std::string& label) {
  for (const TrayMenuItem& row : rows) {
    if (const auto* item = std::get_if<TrayMenuItem::Item>(&row.row)) {
      if (item->label == label) return item;
    } else if (const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row)) {
      if (const auto* found = find_item(sub->children, label)) return found;
    }
  }
  return nullptr;
}

// The command of the row with this label; fails the test (and gives Quit)
// when there is none.
inline MenuCommand command_of(const std::vector<TrayMenuItem>& rows, const std::string& label) {
  const TrayMenuItem::Item* item = find_item(rows, label);
  EXPECT_NE(item, nullptr) << label;
  if (item == nullptr || !item->action) {
    ADD_FAILURE() << "no command: " << label;
    return menu_command::Quit{};
  }
  return *item->action;
}

}  // namespace velmora::testing
