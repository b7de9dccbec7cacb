// The value-typed tray menu row: composition produces a list of them and the
// tray model turns them into the native menu, binding each row's command to
// the dispatcher it is given (a `MenuRunner`). Plain values, so menus are
// built and compared without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/tray/menu_command.h"

namespace velmora {

// What the native row runs when clicked, and what runs a row's command.
using TrayAction = std::function<void()>;
using MenuRunner = std::function<void(const MenuCommand&)>;

struct TrayMenuItem {
  // A row; clicking it runs its command `action`. Only a `checkable` row is shown as a
  // check item, ticked when `checked`: panels draw an empty box beside every
  // check item, so the other rows are plain. An `information` row (a detail
  // of a network) has no action and is not greyed: the keyboard reaches it
  // and a screen reader reads it, while it is drawn as a detail, not as a
  // choice.
  struct Item {
    std::string label;
    std::optional<MenuCommand> action;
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
