#include "core/tray/submenu_cap.h"

#include <string>
#include <utility>
#include <variant>

#include "core/base/i18n.h"

namespace velmora {
namespace {

void cap_children(std::vector<TrayMenuItem>& rows, std::size_t most) {
  for (TrayMenuItem& item : rows) {
    auto* sub = std::get_if<TrayMenuItem::Submenu>(&item.row);
    if (sub == nullptr) continue;
    std::vector<TrayMenuItem>& children = sub->children;
    if (children.size() > most) {
      const std::size_t hidden = children.size() - most;
      // The rows cut off go with their actions; nothing of them is kept.
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(most), children.end());
      children.push_back({TrayMenuItem::Item{more_rows_label(hidden), std::nullopt, false, true}});
    }
    cap_children(children, most);
  }
}

}  // namespace

std::vector<TrayMenuItem> cap_submenu_rows(std::vector<TrayMenuItem> rows, std::size_t most) {
  cap_children(rows, most);
  return rows;
}

std::string more_rows_label(std::size_t count) {
  const auto n = static_cast<unsigned long>(count);
  // TRANSLATORS: the greyed last row of a submenu too long to show whole
  // (a network's addresses or routes); {} is the number of rows left out.
  const char* pattern = P_("{} more row not shown", "{} more rows not shown", n);
  return fill(pattern, {std::to_string(count)});
}

}  // namespace velmora
