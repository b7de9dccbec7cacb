// A submenu a person can use: a network with a hundred thousand routes would
// otherwise open a menu no one can scroll through, and cost every panel a
// long read. Where a submenu holds more rows than that, the first ones stay
// and one greyed row says how many more there are. A transformation of the
// composed rows, applied to the menu as it is shown (after the two-level
// flattening, so a flattened submenu is bounded too).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/tray/tray_menu_item.h"

namespace velmora {

// The most rows a submenu shows before its "more" row.
inline constexpr std::size_t kMostSubmenuRows = 1000;

// The rows with every submenu, at any depth, that holds more than `most`
// rows (separators count, as a panel draws them) cut to its first `most`,
// followed by the greyed row of more_rows_label for the rest. The top level
// is left whole. Rows kept are those given, with their actions.
std::vector<TrayMenuItem> cap_submenu_rows(std::vector<TrayMenuItem> rows,
                                           std::size_t most = kMostSubmenuRows);

// The translated label of the row that stands for `count` rows not shown,
// the count written as the menu's other counts are (plain digits).
std::string more_rows_label(std::size_t count);

}  // namespace velmora
