#include "gui/tray/tray.h"

#include <cstring>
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

// A C string of its own for `text` (one allocation, where a std::string
// behind a pointer takes two for most labels).
std::unique_ptr<char[]> c_text(const std::string& text) {
  auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

bool runs(const std::shared_ptr<const MenuRunner>& runner) {
  return runner && *runner;
}

CTrayMenuContainer item_container(TrayMenuItem::Item& item,
                                  const std::shared_ptr<const MenuRunner>& runner) {
  CTrayMenuContainer container;
  container.label = c_text(native_label(item.label));
  if (item.action && runs(runner)) {
    container.action =
        std::make_unique<BoundCommand>(BoundCommand{runner, std::move(*item.action)});
  }
  container.menu.text = container.label.get();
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
    const auto& bound = *static_cast<const BoundCommand*>(row->context);
    (*bound.runner)(bound.command);
  });
}

CTrayMenuContainers Tray::tray_create_c_structs(std::vector<TrayMenuItem> rows,
                                                const MenuRunner& runner) {
  return tray_create_c_structs(std::move(rows), std::make_shared<const MenuRunner>(runner));
}

CTrayMenuContainers Tray::tray_create_c_structs(std::vector<TrayMenuItem> rows,
                                                const std::shared_ptr<const MenuRunner>& runner) {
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
            container.label = c_text(native_label(variant.label));
            container.children = tray_create_c_structs(std::move(variant.children), runner);
            container.menu.text = container.label.get();
            container.menu.cb = tray_handler_callback;
            if (!variant.description.empty()) {
              container.description = c_text(native_label(variant.description));
              container.menu.description = container.description.get();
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

namespace {

Tray::Menu menu_of(std::vector<TrayMenuItem> rows,
                   const std::shared_ptr<const MenuRunner>& runner) {
  Tray::Menu menu;
  menu.containers = Tray::tray_create_c_structs(std::move(rows), runner);
  menu.entries = entries_of(menu.containers);
  return menu;
}

}  // namespace

Tray::Menu Tray::make_menu(std::vector<TrayMenuItem> rows, const MenuRunner& runner) {
  return menu_of(std::move(rows), std::make_shared<const MenuRunner>(runner));
}

Tray::Tray(const std::string& icon, std::vector<TrayMenuItem> rows, MenuRunner runner)
    : icon_(std::make_unique<std::string>(icon)),
      runner_(std::make_shared<const MenuRunner>(std::move(runner))) {
  Menu menu = menu_of(std::move(rows), runner_);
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
  Menu menu = menu_of(std::move(rows), runner_);
  CTray native{icon_->c_str(), menu.entries->data()};
  tray_update(&native);
  // The native menu now points only into the new structures; the old ones
  // (actions, labels, child arrays) can go.
  containers_ = std::move(menu.containers);
  entries_ = std::move(menu.entries);
}

}  // namespace velmora
