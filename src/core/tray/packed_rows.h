// A submenu's rows as one compact value: what each row shows and does, in a
// single buffer. A big node's submenus hold tens of thousands of rows that
// nobody opens; as values each row is several allocations (its label, its
// command's texts), packed it is its bytes. Immutable once made, so any
// thread may read it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/tray/tray_menu_item.h"

namespace velmora {

class PackedRows {
 public:
  explicit PackedRows(const std::vector<TrayMenuItem>& rows);

  // The rows as they were given.
  std::vector<TrayMenuItem> unpack() const;
  // How many rows there are at every level (a submenu's row and each below).
  std::size_t count() const { return count_; }
  // Byte for byte: the same rows, showing and doing the same.
  bool operator==(const PackedRows& other) const { return bytes_ == other.bytes_; }

 private:
  std::string bytes_;
  std::size_t count_ = 0;
};

}  // namespace velmora
