// The contact directory's pure part: the contacts and peers documents a
// refresh fetches become the listed contacts (then the status line, the
// banner and the combo items the window shows, and a search over them).
//
// Input: four parts cut at the byte 0x01: the contacts document, the peers
// document (both JSON, parsed as the refresh parses answers: without a
// nesting limit), this node's address and a search query.
#include <algorithm>
#include <string>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/chat/chat_state.h"
#include "core/chat/chat_texts.h"
#include "core/chat/directory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto input = fuzz::parts(fuzz::as_text(data, size), 4);
  const Json contacts = parse_json(input[0]).value_or(Json(nullptr));
  const Json peers = parse_json(input[1]).value_or(Json::array());
  // The own address comes from the service's status, lowercased.
  const std::string own = utf8_lower(repair_utf8(input[2]));

  const NicknameTable nicknames = nicknames_from(contacts);
  for (const auto& [address, nickname] : nicknames) {
    FUZZ_CHECK(!nickname.empty() && nickname == trim_unicode_whitespace(nickname));
    FUZZ_CHECK(address == utf8_lower(address));
  }

  const std::vector<PeerEntry> entries = peer_entries_from(peers, own, nicknames);
  FUZZ_CHECK(entries.size() <= (peers.is_array() ? peers.size() : 0));
  for (const PeerEntry& entry : entries) {
    FUZZ_CHECK(entry.address.size() == 10 && entry.address != own);
    // Some peer listed has exactly this address, lowercased.
    FUZZ_CHECK(std::any_of(peers.begin(), peers.end(), [&](const Json& peer) {
      return fuzz::lower_keeping_nuls(string_member(peer, "address")) == entry.address;
    }));
    const auto nickname = nicknames.find(entry.address);
    FUZZ_CHECK(entry.name == (nickname == nicknames.end() ? entry.address : nickname->second));
    FUZZ_CHECK(entry.detail.rfind(entry.address + " · LEAF · ", 0) == 0);
    const std::string item = peer_combo_item(entry);
    FUZZ_CHECK(item.find('\0') == std::string::npos);
  }
  FUZZ_CHECK(
      std::is_sorted(entries.begin(), entries.end(),
                     [](const PeerEntry& a, const PeerEntry& b) { return a.name < b.name; }));

  for (const std::optional<std::string>& network :
       {std::optional<std::string>(), std::optional<std::string>("a1b2c3d4e5f60718")}) {
    const std::string line = service_status_line(own, network, entries.size());
    const char* noun = entries.size() == 1 ? " peer · " : " peers · ";
    FUZZ_CHECK(line.find(std::to_string(entries.size()) + noun) != std::string::npos);
    (void)network_banner(network, entries.size());
  }

  const std::string query = repair_utf8(input[3]);  // typed into the search entry
  const std::vector<PeerEntry> found = filter_peers(entries, query);
  FUZZ_CHECK(found.size() <= entries.size());
  // Those whose name, address or detail holds the lowercased, trimmed query.
  const std::string key = fuzz::lower_keeping_nuls(trim_unicode_whitespace(query));
  FUZZ_CHECK(static_cast<std::size_t>(
                 std::count_if(entries.begin(), entries.end(), [&](const PeerEntry& entry) {
                   return key.empty() ||
                          fuzz::lower_keeping_nuls(entry.name).find(key) != std::string::npos ||
                          fuzz::lower_keeping_nuls(entry.address).find(key) != std::string::npos ||
                          fuzz::lower_keeping_nuls(entry.detail).find(key) != std::string::npos;
                 })) == found.size());
  // In input order: each one found is a later entry than the one before.
  auto next = entries.begin();
  for (const PeerEntry& entry : found) {
    next = std::find(next, entries.end(), entry);
    FUZZ_CHECK(next != entries.end());
    ++next;
  }
  if (trim_unicode_whitespace(query).empty()) FUZZ_CHECK(found == entries);
  return 0;
}
