// The tray menu model: turns value-typed `TrayMenuItem` rows into the native
// layer's fixed-layout records, keeps everything those records point to
// alive while the menu can be shown or clicked, and installs a new set of
// rows in one step (the native layer changes only what differs).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tray/packed_rows.h"
#include "core/tray/tray_menu_item.h"
#include "gui/tray/tray_records.h"

namespace velmora {

// The text handed to the native layer for a label. A label cannot carry a
// NUL character through a C string, so each NUL is shown as U+FFFD (the rest
// of the label stays visible and the action keeps the original text).
std::string native_label(const std::string& label);

// The `cb` of every row the model builds: runs the action held in the row's
// `context`, if any.
extern "C" void tray_handler_callback(CTrayMenu* row);

// A row's command and the one runner of its menu, shared by every row (a
// big node's menu has tens of thousands of rows: one binding each would be
// a closure and a copy of the runner each).
struct BoundCommand {
  std::shared_ptr<const MenuRunner> runner;
  MenuCommand command;
};

// Owner of everything one native row points to (the row itself is in its
// menu's row array, once).
struct CTrayMenuContainer {
  std::vector<CTrayMenuContainer> children;
  std::unique_ptr<char[]> label;         // fixed address: `menu.text` points to it
  std::unique_ptr<BoundCommand> action;  // `menu.context` points to it
  std::unique_ptr<std::vector<CTrayMenu>> submenu_entries;  // `menu.submenu` points into it
  std::unique_ptr<char[]> description;  // `menu.description` points to it, if any
  // A top-level submenu's rows, packed: `menu.folded` points to it.
  std::unique_ptr<CTrayFolded> folded;
};

using CTrayMenuContainers = std::vector<CTrayMenuContainer>;
// A row array in the native layout: one record per owner, in the same order,
// followed by the terminator row.
using CTrayMenuEntries = std::unique_ptr<std::vector<CTrayMenu>>;

class Tray {
 public:
  // Creates the indicator with `icon` and `rows`, whose commands `runner`
  // carries out when clicked; a native tray that cannot be initialised is
  // fatal ("tray_init() failed, unable to create system tray!").
  Tray(const std::string& icon, std::vector<TrayMenuItem> rows, MenuRunner runner);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Installs a new menu, and a new icon when one is given and differs.
  void update(const std::optional<std::string>& icon, std::vector<TrayMenuItem> rows);

  const std::string& icon() const { return *icon_; }

  struct Menu {
    CTrayMenuContainers containers;
    CTrayMenuEntries entries;
  };
  // Each row's command is bound to `runner` (held once, by every row). The
  // rows of each top-level submenu are packed, made records when a menu
  // shows them (tray_row_children); those below are records at once.
  static Menu make_menu(std::vector<TrayMenuItem> rows, const MenuRunner& runner);
  static Menu tray_create_c_structs(std::vector<TrayMenuItem> rows,
                                    const std::shared_ptr<const MenuRunner>& runner,
                                    bool fold_submenus = true);

 private:
  // Main thread only, as every native call: no lock.
  std::unique_ptr<std::string> icon_;
  std::shared_ptr<const MenuRunner> runner_;
  CTrayMenuContainers containers_;
  CTrayMenuEntries entries_;
  bool initialized_ = false;
};

}  // namespace velmora

// What a folded row points to: its rows packed, and the records made of
// them once a menu showed them, kept with the row.
struct CTrayFolded {
  std::shared_ptr<const velmora::PackedRows> rows;
  std::shared_ptr<const velmora::MenuRunner> runner;
  std::unique_ptr<velmora::Tray::Menu> unfolded;
};
