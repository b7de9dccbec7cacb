/*
 * Turns menu rows into arrays of plain C records for the native tray layer, with a parallel vector
 * of owners holding the labels, commands and child arrays those records point to. The tray object
 * keeps both for the menu installed last, and lets the previous pair go only after tray_update has
 * returned. A click comes back with its record, whose context leads to the command and its runner.
 * Submenus may stay packed until their children are first asked for; packed rows can also be
 * counted, compared, or held beyond the menu's life.
 */
#include "gui/tray/tray.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/fatal.h"
#include "gui/tray/native_tray.h"

namespace velmora {
namespace {

// A separator carries this pointer in both text and reserved, so an ordinary item labelled "-"
// still differs from it: its reserved field stays null.
constexpr const char* kSeparatorText = "-";
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The text stays null, which marks the end of the array for readers that get only a pointer to its
// first row.
CTrayMenu terminator_row() {
  CTrayMenu row{};
  row.cb = tray_handler_callback;
  return row;
}

// A C string of its own for `text` (one allocation, where a std::string
// behind a pointer takes two for most labels).
std::unique_ptr<char[]> c_text(const std::string& text) {
  auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  // The extra byte is the terminating NUL: "Quit" copies five bytes.
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// False both for a null pointer, as tray_rows_hold_read passes, and for a runner with nothing to
// call.
bool runs(const std::shared_ptr<const MenuRunner>& runner) {
  return runner && *runner;
}

// Adds a row to `menu`: its record to the row array, what the record
// points to to the owners.
void add_item(Tray::Menu& menu, TrayMenuItem::Item& item,
              const std::shared_ptr<const MenuRunner>& runner) {
  CTrayMenuContainer container;
  CTrayMenu row{};
  container.label = c_text(native_label(item.label));
  if (item.action && runs(runner)) {
    container.action =
        std::make_unique<BoundCommand>(BoundCommand{runner, std::move(*item.action)});
  }
  row.text = container.label.get();
  row.disabled = item.disabled ? 1 : 0;
  row.checked = item.checked ? 1 : 0;
  // Checkable wins when an item is also marked as information.
  if (item.checkable) {
    row.reserved = TRAY_ROW_CHECKMARK;
  } else if (item.information) {
    row.reserved = TRAY_ROW_INFORMATION;
  }
  row.cb = tray_handler_callback;
  // Null without an action or a usable runner, and the click handler then ignores the row.
  // Otherwise it points to a heap object, so moving the container leaves it valid.
  row.context = container.action.get();
  menu.entries->push_back(row);
  menu.containers.push_back(std::move(container));
}

void add_separator(Tray::Menu& menu) {
  CTrayMenu row{};
  row.text = kSeparatorText;
  row.reserved = kSeparatorText;
  row.cb = tray_handler_callback;
  menu.entries->push_back(row);
  // The empty owner keeps both vectors in step: containers[i] belongs to entries[i], and only the
  // terminator has no owner.
  menu.containers.emplace_back();
}

}  // namespace

// An embedded NUL would cut the C string short, so it becomes a visible character: the three bytes
// a, NUL, b turn into five.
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

Tray::Menu Tray::tray_create_c_structs(std::vector<TrayMenuItem> rows,
                                       const std::shared_ptr<const MenuRunner>& runner,
                                       bool fold_submenus) {
  Menu menu;
  menu.entries = std::make_unique<std::vector<CTrayMenu>>();
  menu.containers.reserve(rows.size());
  menu.entries->reserve(rows.size() + 1);
  for (auto& row : rows) {
    std::visit(
        [&](auto& variant) {
          using Kind = std::decay_t<decltype(variant)>;
          if constexpr (std::is_same_v<Kind, TrayMenuItem::Item>) {
            add_item(menu, variant, runner);
          } else if constexpr (std::is_same_v<Kind, TrayMenuItem::Separator>) {
            add_separator(menu);
          } else {
            // Leaves only the visitor: a submenu without children gets no row, and the loop goes
            // on with the next one.
            if (variant.children.empty()) return;
            CTrayMenuContainer container;
            CTrayMenu native{};
            container.label = c_text(native_label(variant.label));
            if (fold_submenus) {
              container.folded = std::make_unique<CTrayFolded>(CTrayFolded{
                  std::make_shared<const PackedRows>(variant.children), runner, nullptr});
              native.folded = container.folded.get();
            } else {
              // Nested levels are built in full, since folding is switched off for the recursive
              // call.
              Menu children = tray_create_c_structs(std::move(variant.children), runner, false);
              container.children = std::move(children.containers);
              container.submenu_entries = std::move(children.entries);
              // The child array stays where it is when the owner moves.
              native.submenu = container.submenu_entries->data();
            }
            native.text = container.label.get();
            native.cb = tray_handler_callback;
            if (!variant.description.empty()) {
              container.description = c_text(native_label(variant.description));
              native.description = container.description.get();
            }
            menu.entries->push_back(native);
            menu.containers.push_back(std::move(container));
          }
        },
        row.row);
  }
  menu.entries->push_back(terminator_row());
  rows.clear();
  return menu;
}

Tray::Menu Tray::make_menu(std::vector<TrayMenuItem> rows, const MenuRunner& runner) {
  return tray_create_c_structs(std::move(rows), std::make_shared<const MenuRunner>(runner));
}

Tray::Tray(const std::string& icon, std::vector<TrayMenuItem> rows, MenuRunner runner)
    : icon_(std::make_unique<std::string>(icon)),
      runner_(std::make_shared<const MenuRunner>(std::move(runner))) {
  Menu menu = tray_create_c_structs(std::move(rows), runner_);
  CTray native{icon_->c_str(), menu.entries->data()};
  if (tray_init(&native) != 0) fatal("tray_init() failed, unable to create system tray!");
  containers_ = std::move(menu.containers);
  entries_ = std::move(menu.entries);
  initialized_ = true;
}

Tray::~Tray() {
  // Runs before the members are destroyed, so the native menus are released while the records they
  // point to still exist.
  if (initialized_) tray_exit();
}

void Tray::update(const std::optional<std::string>& icon, std::vector<TrayMenuItem> rows) {
  if (icon && *icon != *icon_) icon_ = std::make_unique<std::string>(*icon);
  Menu menu = tray_create_c_structs(std::move(rows), runner_);
  CTray native{icon_->c_str(), menu.entries->data()};
  tray_update(&native);
  // The native menu now points only into the new structures; the old ones
  // (actions, labels, child arrays) can go.
  containers_ = std::move(menu.containers);
  entries_ = std::move(menu.entries);
}

}  // namespace velmora

struct CTrayRowsHold {
  std::shared_ptr<const velmora::PackedRows> rows;
};

extern "C" CTrayMenu* tray_row_children(CTrayMenu* row) {
  // An ordinary submenu, or one unfolded earlier, returns its existing array; a plain item returns
  // null.
  if (row == nullptr || row->submenu != nullptr || row->folded == nullptr) {
    return row != nullptr ? row->submenu : nullptr;
  }
  // Called from the native menus' C code; a row whose rows cannot be made
  // shows none.
  return velmora::at_c_edge("menu rows", static_cast<CTrayMenu*>(nullptr), [row] {
    CTrayFolded& folded = *row->folded;
    auto unfolded = std::make_unique<velmora::Tray::Menu>(
        velmora::Tray::tray_create_c_structs(folded.rows->unpack(), folded.runner, false));
    // Set only once unpacking has succeeded, so a failed attempt leaves it null and the next call
    // tries again.
    row->submenu = unfolded->entries->data();
    folded.unfolded = std::move(unfolded);
    return row->submenu;
  });
}

extern "C" size_t tray_folded_count(const CTrayFolded* folded) {
  return folded != nullptr ? folded->rows->count() : 0;
}

extern "C" int tray_folded_same(const CTrayFolded* a, const CTrayFolded* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // Shared rows are equal without a look at their contents; only distinct packs are compared in
  // full.
  return a->rows == b->rows || *a->rows == *b->rows;
}

extern "C" CTrayRowsHold* tray_folded_hold(const CTrayFolded* folded) {
  // Shares the packed rows, not the folded record, so the hold stays usable after the menu is
  // replaced. The caller releases it with tray_rows_hold_free.
  return folded != nullptr ? new CTrayRowsHold{folded->rows} : nullptr;
}

extern "C" void tray_rows_hold_free(CTrayRowsHold* hold) {
  delete hold;
}

// The rows exist only during the callback, so `read` must copy what it wants to keep. They have no
// runner, hence null contexts, and `hold` must not be null.
extern "C" void tray_rows_hold_read(const CTrayRowsHold* hold,
                                    void (*read)(const CTrayMenu* rows, void* data), void* data) {
  velmora::at_c_edge("menu rows", [&] {
    const velmora::Tray::Menu menu =
        velmora::Tray::tray_create_c_structs(hold->rows->unpack(), nullptr, false);
    read(menu.entries->data(), data);
  });
}
