/*
 * Turns a tree of menu rows into one byte string and back. The constructor runs write_rows and
 * keeps the bytes with the total row count; unpack runs read_rows over those bytes and builds the
 * rows anew. Both walk depth first, and the buffer holds no field names, so each read must mirror
 * the matching write in order and width. Since operator== compares the bytes, equal rows must
 * always encode the same way. Running out of bytes, an unknown tag or code, or bytes left at the
 * end throws std::logic_error.
 */
#include "core/tray/packed_rows.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora {
namespace {

namespace cmd = menu_command;

// What a row is, and which command it carries (the low four bits of an
// item's flags byte).
enum Tag : std::uint8_t { kItem = 0, kSeparator = 1, kSubmenu = 2 };
// These fill the low half of the flags byte and the Code fills the high half, so codes must stay
// below 16. A checked, checkable row with kToggle gives 1 | 4 | (4 << 4) = 0x45.
enum Flag : std::uint8_t { kChecked = 1, kDisabled = 2, kCheckable = 4, kInformation = 8 };
// A copy of the row's own label needs no text of its own: a route's row is
// copied as it is shown.
enum Code : std::uint8_t {
  kNone = 0,
  kCopy,
  kCopyLabel,
  kOpenUrl,
  kToggle,
  kDisconnect,
  kReconnect,
  kForget,
  kGrantAccess,
  kOpenJoin,
  kOpenChat,
  kOpenAbout,
  kQuit,
};
// A new alternative stops the build here, because code_of, write_command and read_command must all
// learn it together; write_command on its own would compile and silently write none of its fields.
static_assert(std::variant_size_v<MenuCommand> == 11, "every command has a code here");

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  // Seven bits to a byte, lowest group first, with the high bit set on all but the last: 300
  // becomes 0xAC 0x02. Anything below 128, zero included, takes one byte.
  void number(std::size_t value) {
    while (value >= 0x80) {
      byte(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    byte(static_cast<std::uint8_t>(value));
  }
  void text(std::string_view value) {
    number(value.size());
    out_.append(value);
  }

 private:
  // Borrowed, so the string must outlive the writer.
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint8_t byte() {
    if (at_ >= in_.size()) throw std::logic_error("packed rows end early");
    return static_cast<std::uint8_t>(in_[at_++]);
  }
  // Undoes Writer::number: 0xAC 0x02 gives 44 + (2 << 7) = 300.
  std::size_t number() {
    std::size_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = byte();
      value |= static_cast<std::size_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return value;
    }
  }
  std::string text() {
    const std::size_t size = number();
    // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + size could for a
    // huge size.
    if (size > in_.size() - at_) throw std::logic_error("packed rows end early");
    std::string value(in_.substr(at_, size));
    at_ += size;
    return value;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  // A view into the caller's bytes, which must outlive the reader; text() hands out copies.
  std::string_view in_;
  std::size_t at_ = 0;
};

// Picks the code that read_command will later switch on. Comparing the text with the label happens
// only here, and write_command follows the result.
std::uint8_t code_of(const TrayMenuItem::Item& item) {
  if (!item.action) return kNone;
  return std::visit(
      [&](const auto& command) -> std::uint8_t {
        using Kind = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Kind, cmd::Copy>) {
          return command.text == item.label ? kCopyLabel : kCopy;
        } else if constexpr (std::is_same_v<Kind, cmd::OpenUrl>) {
          return kOpenUrl;
        } else if constexpr (std::is_same_v<Kind, cmd::Toggle>) {
          return kToggle;
        } else if constexpr (std::is_same_v<Kind, cmd::Disconnect>) {
          return kDisconnect;
        } else if constexpr (std::is_same_v<Kind, cmd::Reconnect>) {
          return kReconnect;
        } else if constexpr (std::is_same_v<Kind, cmd::Forget>) {
          return kForget;
        } else if constexpr (std::is_same_v<Kind, cmd::GrantAccess>) {
          return kGrantAccess;
        } else if constexpr (std::is_same_v<Kind, cmd::OpenJoin>) {
          return kOpenJoin;
        } else if constexpr (std::is_same_v<Kind, cmd::OpenChat>) {
          return kOpenChat;
        } else if constexpr (std::is_same_v<Kind, cmd::OpenAbout>) {
          return kOpenAbout;
        } else {
          // Keeps this last branch from quietly taking in a command type that has no branch above.
          static_assert(std::is_same_v<Kind, cmd::Quit>);
          return kQuit;
        }
      },
      *item.action);
}

// Writes only the command's fields, since the code is already in the flags byte. GrantAccess,
// OpenJoin, OpenChat and Quit have none to store and add no bytes.
void write_command(Writer& out, const MenuCommand& command, std::uint8_t code) {
  std::visit(
      [&](const auto& c) {
        using Kind = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Kind, cmd::Copy>) {
          out.byte(static_cast<std::uint8_t>(c.notice));
          if (code == kCopy) out.text(c.text);
        } else if constexpr (std::is_same_v<Kind, cmd::OpenUrl>) {
          out.text(c.url);
        } else if constexpr (std::is_same_v<Kind, cmd::Toggle>) {
          out.text(c.id);
          out.text(c.member);
          out.byte(c.checked ? 1 : 0);
        } else if constexpr (std::is_same_v<Kind, cmd::Disconnect> ||
                             std::is_same_v<Kind, cmd::Forget>) {
          out.text(c.id);
        } else if constexpr (std::is_same_v<Kind, cmd::Reconnect>) {
          out.text(c.id);
          out.text(c.settings);
        } else if constexpr (std::is_same_v<Kind, cmd::OpenAbout>) {
          out.text(c.version);
        }
      },
      command);
}

// `label` must be the row's label, already read, because kCopyLabel takes its text from there.
MenuCommand read_command(Reader& in, std::uint8_t code, const std::string& label) {
  switch (code) {
    case kCopy:
    case kCopyLabel: {
      // Read into a local first: the notice precedes the text in the buffer but follows it in the
      // braces, which are evaluated left to right.
      const auto notice = static_cast<cmd::CopyNotice>(in.byte());
      return cmd::Copy{code == kCopyLabel ? label : in.text(), notice};
    }
    case kOpenUrl:
      return cmd::OpenUrl{in.text()};
    case kToggle: {
      std::string id = in.text();
      std::string member = in.text();
      return cmd::Toggle{std::move(id), std::move(member), in.byte() != 0};
    }
    case kDisconnect:
      return cmd::Disconnect{in.text()};
    case kReconnect: {
      std::string id = in.text();
      return cmd::Reconnect{std::move(id), in.text()};
    }
    case kForget:
      return cmd::Forget{in.text()};
    case kGrantAccess:
      return cmd::GrantAccess{};
    case kOpenJoin:
      return cmd::OpenJoin{};
    case kOpenChat:
      return cmd::OpenChat{};
    case kOpenAbout:
      return cmd::OpenAbout{in.text()};
    case kQuit:
      return cmd::Quit{};
    default:
      throw std::logic_error("packed rows hold an unknown command");
  }
}

// The number written covers this level alone, while the returned count includes every level below.
// Two items and a submenu of three write 3, then 3 again inside the submenu, and return 6. An
// empty list writes a single zero byte.
std::size_t write_rows(Writer& out, const std::vector<TrayMenuItem>& rows) {
  out.number(rows.size());
  std::size_t count = rows.size();
  for (const TrayMenuItem& row : rows) {
    std::visit(
        [&](const auto& variant) {
          using Kind = std::decay_t<decltype(variant)>;
          if constexpr (std::is_same_v<Kind, TrayMenuItem::Item>) {
            const std::uint8_t code = code_of(variant);
            out.byte(kItem);
            out.byte(static_cast<std::uint8_t>(
                (variant.checked ? kChecked : 0) | (variant.disabled ? kDisabled : 0) |
                (variant.checkable ? kCheckable : 0) | (variant.information ? kInformation : 0) |
                (code << 4)));
            out.text(variant.label);
            if (variant.action) write_command(out, *variant.action, code);
          } else if constexpr (std::is_same_v<Kind, TrayMenuItem::Separator>) {
            out.byte(kSeparator);
          } else {
            out.byte(kSubmenu);
            out.text(variant.label);
            out.text(variant.description);
            count += write_rows(out, variant.children);
          }
        },
        row.row);
  }
  return count;
}

std::vector<TrayMenuItem> read_rows(Reader& in) {
  const std::size_t size = in.number();
  std::vector<TrayMenuItem> rows;
  rows.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    switch (in.byte()) {
      case kItem: {
        const std::uint8_t flags = in.byte();
        TrayMenuItem::Item item;
        item.label = in.text();
        item.checked = (flags & kChecked) != 0;
        item.disabled = (flags & kDisabled) != 0;
        item.checkable = (flags & kCheckable) != 0;
        item.information = (flags & kInformation) != 0;
        const std::uint8_t code = flags >> 4;
        // Comes after the label for kCopyLabel's sake; with kNone no command bytes follow.
        if (code != kNone) item.action = read_command(in, code, item.label);
        rows.push_back({std::move(item)});
        break;
      }
      case kSeparator:
        rows.push_back({TrayMenuItem::Separator{}});
        break;
      case kSubmenu: {
        TrayMenuItem::Submenu submenu;
        submenu.label = in.text();
        submenu.description = in.text();
        // The children carry their own number, so this call stops right where the next row of this
        // level begins.
        submenu.children = read_rows(in);
        rows.push_back({std::move(submenu)});
        break;
      }
      default:
        throw std::logic_error("packed rows hold an unknown row");
    }
  }
  return rows;
}

}  // namespace

PackedRows::PackedRows(const std::vector<TrayMenuItem>& rows) {
  Writer out(bytes_);
  count_ = write_rows(out, rows);
  // Appending leaves spare capacity, which would be wasted in a value kept for its small size.
  bytes_.shrink_to_fit();
}

std::vector<TrayMenuItem> PackedRows::unpack() const {
  Reader in(bytes_);
  std::vector<TrayMenuItem> rows = read_rows(in);
  // Leftover bytes mean that reader and writer disagree about some field.
  if (!in.done()) throw std::logic_error("packed rows run on");
  return rows;
}

}  // namespace velmora
