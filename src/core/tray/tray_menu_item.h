// The value-typed tray menu row: composition produces a list of them and the
// tray model turns them into the native menu. Plain values, so menus are
// built and inspected without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

using TrayAction = std::function<void()>;

struct TrayMenuItem {
  // A row; clicking it runs `action`. Only a `checkable` row is shown as a
  // check item, ticked when `checked`: panels draw an empty box beside every
  // check item, so the other rows are plain.
  struct Item {
    std::string label;
    std::optional<TrayAction> action;
    bool checked = false;
    bool disabled = false;
    bool checkable = false;
  };
  struct Separator {};
  // A row opening a child menu; with no children it produces no row at all.
  struct Submenu {
    std::string label;
    std::vector<TrayMenuItem> children;
  };

  std::variant<Item, Separator, Submenu> row;
};

}  // namespace velmora
