#include "core/tray/menu_depth.h"

#include <utility>

namespace velmora {
namespace {

bool names_gnome(std::string_view desktops) {
  while (!desktops.empty()) {
    const std::size_t colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    if (name == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

// Appends `rows`, a submenu's children, to `out` with no submenu left in
// them: each one becomes its heading and its own rows.
void append_flat(std::vector<TrayMenuItem>& out, std::vector<TrayMenuItem> rows) {
  for (TrayMenuItem& item : rows) {
    auto* sub = std::get_if<TrayMenuItem::Submenu>(&item.row);
    if (sub == nullptr) {
      out.push_back(std::move(item));
      continue;
    }
    std::vector<TrayMenuItem> flat;
    append_flat(flat, std::move(sub->children));
    if (flat.empty()) continue;  // as an empty submenu: no row at all
    out.push_back({TrayMenuItem::Item{std::move(sub->label), std::nullopt, false, true}});
    for (TrayMenuItem& row : flat) out.push_back(std::move(row));
  }
}

}  // namespace

bool host_draws_two_levels(std::string_view watcher_program, std::string_view current_desktop) {
  if (!watcher_program.empty()) return watcher_program == "gnome-shell";
  return names_gnome(current_desktop);
}

std::vector<TrayMenuItem> flatten_to_two_levels(std::vector<TrayMenuItem> rows) {
  for (TrayMenuItem& item : rows) {
    auto* sub = std::get_if<TrayMenuItem::Submenu>(&item.row);
    if (sub == nullptr) continue;
    std::vector<TrayMenuItem> children;
    children.reserve(sub->children.size());
    append_flat(children, std::move(sub->children));
    sub->children = std::move(children);
  }
  return rows;
}

}  // namespace velmora
