#include "core/chat/directory.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/base/text.h"
#include "core/chat/chat_texts.h"

namespace velmora {
namespace {

constexpr std::size_t kAddressBytes = 10;
constexpr const char* kContactPaths[] = {"/app/api/contacts", "/api/velmora/contacts"};
constexpr const char* kPeerPaths[] = {"/app/api/peers", "/api/velmora/peers", "/peer"};

std::string state_word(const Json& peer) {
  const Json* tunneled = member(peer, "tunneled");
  // A true "tunneled" wins over the paths: such a peer reads RELAY even when none of its paths is
  // active.
  if (tunneled != nullptr && tunneled->is_boolean() && tunneled->get<bool>()) return "RELAY";
  return peer_is_online(peer) ? "DIRECT" : "OFFLINE";
}

std::string latency_text(const Json& peer) {
  const Json* latency = member(peer, "latency");
  if (latency == nullptr || !latency->is_number_integer()) return "—";
  if (latency->is_number_unsigned()) {
    const auto value = latency->get<std::uint64_t>();
    // Values past the signed 64-bit maximum show the dash, as negative ones do below; 0 still
    // gives "0ms".
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return "—";
    return std::to_string(value) + "ms";
  }
  const auto value = latency->get<std::int64_t>();
  if (value < 0) return "—";
  return std::to_string(value) + "ms";
}

// The nicknames of the first contacts endpoint that answers with JSON.
NicknameTable fetch_nicknames(const ServiceSession& service) {
  for (const char* path : kContactPaths) {
    if (std::optional<Json> contacts = service.get_json(path)) return nicknames_from(*contacts);
  }
  return {};
}

// The first peers answer that is an array; an empty array when none is.
Json fetch_peers(const ServiceSession& service) {
  for (const char* path : kPeerPaths) {
    std::optional<Json> peers = service.get_json(path);
    if (peers && peers->is_array()) return std::move(*peers);
  }
  return Json::array();
}

}  // namespace

NicknameTable nicknames_from(const Json& contacts) {
  NicknameTable nicknames;
  if (!contacts.is_object()) return nicknames;
  for (const auto& [address, contact] : contacts.items()) {
    const Json* nickname = member(contact, "nickname");
    if (nickname == nullptr || !nickname->is_string()) continue;
    std::string trimmed = trim_unicode_whitespace(nickname->get<std::string>());
    if (trimmed.empty()) continue;
    // Lowercased to match the lookup in peer_entry_from; of keys differing only in case, the last
    // one visited wins.
    nicknames[utf8_lower(address)] = std::move(trimmed);
  }
  return nicknames;
}

std::optional<PeerEntry> peer_entry_from(const Json& peer, std::string_view own_address,
                                         const NicknameTable& nicknames) {
  std::string address = utf8_lower(string_member(peer, "address"));
  // Only the peer's address was lowercased, so `own_address` must come in lowercase to be
  // recognised.
  if (address.size() != kAddressBytes || address == own_address) return std::nullopt;
  const std::string role = string_member(peer, "role", "LEAF");
  if (role != "LEAF") return std::nullopt;
  const auto nickname = nicknames.find(address);
  std::string name = nickname != nicknames.end() ? nickname->second : address;
  // Built before the return moves `address` away, for example "0a1b2c3d4e · LEAF · 12ms · DIRECT".
  std::string detail =
      address + " · " + role + " · " + latency_text(peer) + " · " + state_word(peer);
  return PeerEntry{std::move(address), std::move(name), std::move(detail)};
}

std::vector<PeerEntry> peer_entries_from(const Json& peers, std::string_view own_address,
                                         const NicknameTable& nicknames) {
  std::vector<PeerEntry> entries;
  if (!peers.is_array()) return entries;
  for (const Json& peer : peers) {
    if (std::optional<PeerEntry> entry = peer_entry_from(peer, own_address, nicknames)) {
      entries.push_back(std::move(*entry));
    }
  }
  // Bytes decide, so "Zoe" comes before "adam"; equal names keep the order of the array.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PeerEntry& a, const PeerEntry& b) { return a.name < b.name; });
  return entries;
}

DirectoryTexts refresh_directory(ChatContext& ctx) {
  ctx.peers.clear();
  ctx.selected_address.reset();
  ctx.conversations.threads.clear();

  const std::optional<std::string> network_id = selected_network_id(ctx);
  if (network_id) {
    const std::string own_address = ctx.client.self_address();
    const NicknameTable nicknames = fetch_nicknames(ctx.client);
    ctx.peers = peer_entries_from(fetch_peers(ctx.client), own_address, nicknames);
    // Sent even when no peer was listed.
    ctx.commands.send(HubRegister{ctx.client.self_address(), *network_id});
  }

  std::optional<std::string> network_label;
  if (network_id) {
    // The index is not checked here: it must be a valid position whenever a network ID is
    // selected.
    network_label = ctx.network_choices[static_cast<std::size_t>(ctx.network_index)].second;
  }
  return {service_status_line(ctx.client.self_address(), network_id, ctx.peers.size()),
          network_banner(network_label, ctx.peers.size())};
}

}  // namespace velmora
