// The text rules of the Join window: how typed text becomes a network ID and
// the one-line answer that hands the ID to the tray.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::join {

// A network ID is exactly this many lower-case hexadecimal digits.
inline constexpr std::size_t kNetworkIdLength = 16;

struct EnteredNetworkId {
  std::string typed;       // the entry's text, invalid UTF-8 repaired
  std::string normalised;  // at most kNetworkIdLength hexadecimal digits
};

// Unicode lower case, then only "0123456789abcdef" kept, then the first 16.
std::string normalise_network_id(std::string_view text);

// Both texts for the raw bytes of an entry.
EnteredNetworkId network_id_entered_from(std::string_view entry_text);

bool is_complete_network_id(std::string_view normalised);

// The line under the entry for an ID of `digits` digits: how many there
// are while Join is not possible yet, then that it is.
std::string join_hint_text(std::size_t digits);

// The answer line the tray reads: "!!!JOIN" followed by the ID and "\n".
std::string join_answer_line(std::string_view network_id);

}  // namespace velmora::join
