#include "gui/windows/join/network_id.h"

#include "core/base/i18n.h"
#include "core/base/text.h"

namespace velmora::join {

// "Ab-12 xyz" gives "ab12"; digits past the sixteenth are dropped.
std::string normalise_network_id(std::string_view text) {
  std::string digits;
  for (const char c : utf8_lower(repair_utf8(text))) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (hex && digits.size() < kNetworkIdLength) digits.push_back(c);
  }
  return digits;
}

EnteredNetworkId network_id_entered_from(std::string_view entry_text) {
  EnteredNetworkId entered{repair_utf8(entry_text), {}};
  entered.normalised = normalise_network_id(entered.typed);
  return entered;
}

// Checks length alone, so the text must come from normalise_network_id.
bool is_complete_network_id(std::string_view normalised) {
  return normalised.size() == kNetworkIdLength;
}

std::string join_answer_line(std::string_view network_id) {
  return "!!!JOIN" + std::string(network_id) + "\n";
}

}  // namespace velmora::join

namespace velmora::join {

std::string join_hint_text(std::size_t digits) {
  if (digits >= kNetworkIdLength) {
    // TRANSLATORS: under the network ID once it is complete.
    return _("All 16 digits entered.");
  }
  // TRANSLATORS: under the network ID while it is incomplete; the number of
  // digits entered so far follows.
  return fill(_("{} of 16 digits entered; Join needs all 16."), {std::to_string(digits)});
}

}  // namespace velmora::join
