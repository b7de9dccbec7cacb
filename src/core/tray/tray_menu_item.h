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
  // check item, so the other rows are plain. An `information` row (a detail
  // of a network) has no action and is not greyed: the keyboard reaches it
  // and a screen reader reads it, while it is drawn as a detail, not as a
  // choice.
  struct Item {
    std::string label;
    std::optional<TrayAction> action;
    bool checked = false;
    bool disabled = false;
    bool checkable = false;
    bool information = false;
  };
  struct Separator {};
  // A row opening a child menu; with no children it produces no row at all.
  // A `description` is what screen readers say of the row beyond its label
  // (a network's status), empty for none.
  struct Submenu {
    std::string label;
    std::vector<TrayMenuItem> children;
    std::string description = {};
  };

  std::variant<Item, Separator, Submenu> row;
};

}  // namespace velmora
