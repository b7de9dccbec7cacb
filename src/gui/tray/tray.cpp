#include "gui/tray/tray.h"

#include <type_traits>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/fatal.h"
#include "gui/tray/native_tray.h"

namespace velmora {
namespace {

constexpr const char* kSeparatorText = "-";
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

CTrayMenu terminator_row() {
  CTrayMenu row{};
  row.cb = tray_handler_callback;
  return row;
}

CTrayMenuEntries entries_of(const CTrayMenuContainers& containers) {
  auto entries = std::make_unique<std::vector<CTrayMenu>>();
  entries->reserve(containers.size() + 1);
  for (const auto& container : containers) entries->push_back(container.menu);
  entries->push_back(terminator_row());
  return entries;
}

CTrayMenuContainer item_container(TrayMenuItem::Item& item, const MenuRunner& runner) {
  CTrayMenuContainer container;
  container.label = std::make_unique<std::string>(native_label(item.label));
  if (item.action && runner) {
    container.action = std::make_unique<TrayAction>(
        [runner, command = std::move(*item.action)] { runner(command); });
  }
  container.menu.text = container.label->c_str();
  container.menu.disabled = item.disabled ? 1 : 0;
  container.menu.checked = item.checked ? 1 : 0;
  if (item.checkable) {
    container.menu.reserved = TRAY_ROW_CHECKMARK;
  } else if (item.information) {
    container.menu.reserved = TRAY_ROW_INFORMATION;
  }
  container.menu.cb = tray_handler_callback;
  container.menu.context = container.action.get();
  return container;
}

CTrayMenuContainer separator_container() {
  CTrayMenuContainer container;
  container.menu.text = kSeparatorText;
  container.menu.reserved = kSeparatorText;
  container.menu.cb = tray_handler_callback;
  return container;
}

}  // namespace

std::string native_label(const std::string& label) {
  std::string text;
  text.reserve(label.size());
  for (char c : label) {
    if (c == '\0') {
      text += kReplacementCharacter;
    } else {
      text += c;
    }
  }
  return text;
}

extern "C" void tray_handler_callback(CTrayMenu* row) {
  if (row == nullptr || row->context == nullptr) return;
  // Called from GTK's or dbusmenu's dispatch: a C edge.
  at_c_edge("menu action", [row] {
    auto& action = *static_cast<TrayAction*>(row->context);
    if (action) action();
  });
}

CTrayMenuContainers Tray::tray_create_c_structs(std::vector<TrayMenuItem> rows,
                                                const MenuRunner& runner) {
  CTrayMenuContainers containers;
  containers.reserve(rows.size());
  for (auto& row : rows) {
    std::visit(
        [&](auto& variant) {
          using Kind = std::decay_t<decltype(variant)>;
          if constexpr (std::is_same_v<Kind, TrayMenuItem::Item>) {
            containers.push_back(item_container(variant, runner));
          } else if constexpr (std::is_same_v<Kind, TrayMenuItem::Separator>) {
            containers.push_back(separator_container());
          } else {
            if (variant.children.empty()) return;
            CTrayMenuContainer container;
            container.label = std::make_unique<std::string>(native_label(variant.label));
            container.children = tray_create_c_structs(std::move(variant.children), runner);
            container.menu.text = container.label->c_str();
            container.menu.cb = tray_handler_callback;
            if (!variant.description.empty()) {
              container.description =
                  std::make_unique<std::string>(native_label(variant.description));
              container.menu.description = container.description->c_str();
            }
            // The child array copies the children's rows as they are now in
            // place; their pointers stay valid when the container moves.
            container.submenu_entries = entries_of(container.children);
            container.menu.submenu = container.submenu_entries->data();
            containers.push_back(std::move(container));
          }
        },
        row.row);
  }
  rows.clear();
  return containers;
}

Tray::Menu Tray::make_menu(std::vector<TrayMenuItem> rows, const MenuRunner& runner) {
  Menu menu;
  menu.containers = tray_create_c_structs(std::move(rows), runner);
  menu.entries = entries_of(menu.containers);
  return menu;
}

Tray::Tray(const std::string& icon, std::vector<TrayMenuItem> rows, MenuRunner runner)
    : icon_(std::make_unique<std::string>(icon)), runner_(std::move(runner)) {
  Menu menu = make_menu(std::move(rows), runner_);
  CTray native{icon_->c_str(), menu.entries->data()};
  if (tray_init(&native) != 0) fatal("tray_init() failed, unable to create system tray!");
  containers_ = std::move(menu.containers);
  entries_ = std::move(menu.entries);
  initialized_ = true;
}

Tray::~Tray() {
  if (initialized_) tray_exit();
}

void Tray::update(const std::optional<std::string>& icon, std::vector<TrayMenuItem> rows) {
  if (icon && *icon != *icon_) icon_ = std::make_unique<std::string>(*icon);
  Menu menu = make_menu(std::move(rows), runner_);
  CTray native{icon_->c_str(), menu.entries->data()};
  tray_update(&native);
  // The native menu now points only into the new structures; the old ones
  // (actions, labels, child arrays) can go.
  containers_ = std::move(menu.containers);
  entries_ = std::move(menu.entries);
}

}  // namespace velmora
