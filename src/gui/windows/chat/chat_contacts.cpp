// The network combo and the contact combo: what they list and which entry
// is selected.
#include <string>
#include <vector>

#include "core/chat/chat_texts.h"
#include "core/chat/directory.h"
#include "core/chat/network_choices.h"
#include "gui/windows/chat/chat_controls.h"

namespace velmora::chat {

void fill_network_combo() {
  uiCombobox* combo = controls().network_combo;
  if (combo == nullptr || !CTX) return;
  uiComboboxClear(combo);
  CTX->network_choices = network_choices_from(CTX->client.networks());
  if (CTX->network_choices.empty()) {
    uiComboboxAppend(combo, _(kNoNetworksItem));
    uiComboboxSetSelected(combo, 0);
    return;
  }
  for (const NetworkChoice& choice : CTX->network_choices) {
    uiComboboxAppend(combo, network_combo_item(choice.second).c_str());
  }
  uiComboboxSetSelected(combo, 0);
  CTX->network_index = 0;
}

void refill_peer_combo() {
  if (controls().peer_combo == nullptr || !CTX) return;
  uiComboboxClear(controls().peer_combo);
  const DirectoryTexts texts = refresh_directory(*CTX);
  set_label(controls().core_status_label, texts.status_line);
  set_label(controls().network_banner_label, texts.banner);
  refill_peer_combo_filtered();
}

void refill_peer_combo_filtered() {
  uiCombobox* combo = controls().peer_combo;
  if (combo == nullptr || !CTX) return;
  const std::vector<PeerEntry> filtered = filter_peers(CTX->peers, CTX->search_text);
  // Clearing may run on_peer_changed, which then finds nothing selected and
  // forgets the selection: remember it first.
  const std::optional<std::string> remembered = CTX->selected_address;
  uiComboboxClear(combo);
  if (!filtered.empty()) {
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
      uiComboboxAppend(combo, peer_combo_item(filtered[i]).c_str());
      if (!kept && remembered && same_address(filtered[i].address, *remembered)) kept = i;
    }
    const std::size_t index = kept.value_or(0);
    uiComboboxSetSelected(combo, static_cast<int>(index));
    CTX->selected_address = filtered[index].address;
  } else {
    uiComboboxAppend(combo, CTX->peers.empty() ? _(kNoContactsItem) : _(kNoMatchesItem));
    uiComboboxSetSelected(combo, 0);
    CTX->selected_address.reset();
  }
  update_selected_label();
  update_thread_header();
  render_thread();
  update_send_enabled();
}

}  // namespace velmora::chat
