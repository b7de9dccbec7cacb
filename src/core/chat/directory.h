// The contact directory: the peers the service knows on the chosen network,
// named by the nicknames it keeps for them, fetched over the local API.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"
#include "core/chat/chat_context.h"

namespace velmora {

// Lowercase address → trimmed nickname.
using NicknameTable = std::unordered_map<std::string, std::string>;

struct DirectoryTexts {
  std::string status_line;
  std::string banner;
};

// Empties the contacts, the selection and every conversation; then, when a
// network is selected, fetches nicknames and peers, lists them sorted by
// name and registers this node on that network with the hub. Returns the
// service status line and the network banner. Blocks on the service.
DirectoryTexts refresh_directory(ChatContext& ctx);

// The nicknames of a contacts document (any other shape gives none).
NicknameTable nicknames_from(const Json& contacts);

// The contact a peer record makes: none for another role than "LEAF", an
// address that is not 10 bytes, or this node's own address.
std::optional<PeerEntry> peer_entry_from(const Json& peer, std::string_view own_address,
                                         const NicknameTable& nicknames);

// The listed contacts of a peer array, sorted by name (byte-wise, stable).
std::vector<PeerEntry> peer_entries_from(const Json& peers, std::string_view own_address,
                                         const NicknameTable& nicknames);

}  // namespace velmora
