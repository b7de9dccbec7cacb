// Menu rows whose clicks run test code. Rows carry commands (values), and
// the menu model binds them to a runner: here each test closure is kept
// under a command naming it, and the runner runs the closure named.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/tray/tray_menu_item.h"
#include "gui/tray/tray.h"

namespace velmora::testing {

inline constexpr char kTestActionScheme[] = "test-action:";

inline std::vector<TrayAction>& test_actions() {
  static std::vector<TrayAction> actions;
  return actions;
}

inline MenuCommand test_command(TrayAction action) {
  test_actions().push_back(std::move(action));
  return menu_command::OpenUrl{kTestActionScheme + std::to_string(test_actions().size() - 1)};
}

inline void run_test_command(const MenuCommand& command) {
  const auto* named = std::get_if<menu_command::OpenUrl>(&command);
  if (named == nullptr || !named->url.starts_with(kTestActionScheme)) return;
  const TrayAction& action =
      test_actions().at(std::stoul(named->url.substr(sizeof kTestActionScheme - 1)));
  if (action) action();
}

inline Tray::Menu make_test_menu(std::vector<TrayMenuItem> rows) {
  return Tray::make_menu(std::move(rows), run_test_command);
}

inline Tray::Menu test_c_structs(std::vector<TrayMenuItem> rows) {
  return Tray::tray_create_c_structs(std::move(rows),
                                     std::make_shared<const MenuRunner>(run_test_command));
}

}  // namespace velmora::testing
