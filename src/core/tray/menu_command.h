// What a row of the tray menu does, as a value: composition names the
// command, and one dispatcher on the main thread (menu_actions.h) carries it
// out. Values, so that a composed menu is compared whole in tests and keeps
// nothing alive of the state it was composed from.
#pragma once

#include <string>
#include <variant>

#include "core/service/command_channel.h"

namespace velmora {

namespace menu_command {

// Which notification follows a copy.
enum class CopyNotice { None, NetworkId, Address, Route };

// Copies `text` to the clipboard (in the background), then says so.
struct Copy {
  std::string text;
  CopyNotice notice = CopyNotice::None;
  bool operator==(const Copy&) const = default;
};
struct OpenUrl {
  std::string url;
  bool operator==(const OpenUrl&) const = default;
};
// An option row: `member` (e.g. "allowDNS") of network `id`, which showed
// `checked`; the click asks for the opposite.
struct Toggle {
  std::string id;
  std::string member;
  bool checked = false;
  bool operator==(const Toggle&) const = default;
};
// Disconnect, Reconnect and Forget are the worker's commands as they stand:
// the dispatcher sends them on.
using service_command::Disconnect;
using service_command::Forget;
using service_command::Reconnect;
struct GrantAccess {
  bool operator==(const GrantAccess&) const = default;
};
struct OpenJoin {
  bool operator==(const OpenJoin&) const = default;
};
struct OpenChat {
  bool operator==(const OpenChat&) const = default;
};
// The About window, told the service's version.
struct OpenAbout {
  std::string version;
  bool operator==(const OpenAbout&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};

}  // namespace menu_command

using MenuCommand =
    std::variant<menu_command::Copy, menu_command::OpenUrl, menu_command::Toggle,
                 menu_command::Disconnect, menu_command::Reconnect, menu_command::Forget,
                 menu_command::GrantAccess, menu_command::OpenJoin, menu_command::OpenChat,
                 menu_command::OpenAbout, menu_command::Quit>;

}  // namespace velmora
