// A tray context over a client whose state is set by hand, and a plain-text
// rendering of composed rows so that whole menus compare at a glance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service/service_client.h"
#include "core/tray/tray_context.h"
#include "core/tray/tray_menu_item.h"

namespace velmora::testing {

// Reachable unless told otherwise; `cache_path` empty keeps saved networks
// in memory only.
inline TrayContext make_context(const std::string& results_json, bool reachable = true,
                                const std::string& cache_path = "") {
  ServiceClient::Options options;
  options.cache_path = cache_path;
  TrayContext ctx;
  ctx.client =
      make_shared_mutexed<ServiceClient>(std::vector<std::string>{"status", "network"}, options);
  auto client = ctx.client->lock();
  client->results = Json::parse(results_json);
  if (reachable) {
    client->port = 9993;
    client->auth_token = "token";
    client->online = true;
  }
  ctx.changed = client->changed;
  return ctx;
}

// One line per row, children indented by two spaces:
//   "* label" enabled with an action, "+ label" the same but checked,
//   "# label" disabled without action, "? label" anything else,
//   "--" a separator, "> label" a submenu.
inline void render_rows(const std::vector<TrayMenuItem>& rows, const std::string& indent,
                        std::string& out) {
  for (const TrayMenuItem& row : rows) {
    out += indent;
    if (const auto* item = std::get_if<TrayMenuItem::Item>(&row.row)) {
      const bool has_action = item->action.has_value() && static_cast<bool>(*item->action);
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

// Runs the action of the row with this label; fails the test when missing.
inline void click(const std::vector<TrayMenuItem>& rows, const std::string& label) {
  const TrayMenuItem::Item* item = find_item(rows, label);
  ASSERT_NE(item, nullptr) << label;
  ASSERT_TRUE(item->action.has_value()) << label;
  (*item->action)();
}

}  // namespace velmora::testing
