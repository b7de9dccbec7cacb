// The network combo and the contact combo: what they list and which entry
// is selected.
#include <string>
#include <vector>

#include "core/chat/chat_texts.h"
#include "core/chat/directory.h"
#include "core/chat/network_choices.h"
#include "gui/windows/chat/chat_window.h"

namespace velmora::chat {

// Items are appended in the order of network_choices, so a combo index is also an index into that
// vector. The placeholder shown when there are no networks has no entry behind it.
void fill_network_combo() {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  uiCombobox* combo = controls().network_combo;
  uiComboboxClear(combo);
  ctx->network_choices = network_choices_from(ctx->client.networks());
  if (ctx->network_choices.empty()) {
    uiComboboxAppend(combo, _(kNoNetworksItem));
    uiComboboxSetSelected(combo, 0);
    return;
  }
  for (const NetworkChoice& choice : ctx->network_choices) {
    uiComboboxAppend(combo, network_combo_item(choice.second).c_str());
  }
  uiComboboxSetSelected(combo, 0);
  ctx->network_index = 0;
}

void refill_peer_combo() {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  uiComboboxClear(controls().peer_combo);
  const DirectoryTexts texts = refresh_directory(*ctx);
  ctx->notices.clear();  // the conversations are gone
  set_label(controls().core_status_label, texts.status_line);
  set_label(controls().network_banner_label, texts.banner);
  refill_peer_combo_filtered();
}

// Rebuilds the list from the peers already held, without refreshing the directory. The selection
// is carried over by address, because a contact's index shifts with the search text.
void refill_peer_combo_filtered() {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  uiCombobox* combo = controls().peer_combo;
  const std::vector<PeerEntry> filtered = filter_peers(ctx->peers, ctx->search_text);
  // Clearing may run on_peer_changed, which then finds nothing selected and
  // forgets the selection: remember it first.
  const std::optional<std::string> remembered = ctx->selected_address;
  uiComboboxClear(combo);
  if (!filtered.empty()) {
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
      uiComboboxAppend(combo, peer_combo_item(filtered[i]).c_str());
      // The first match wins if an address is listed twice. A remembered contact third in the
      // filtered list gives 2; one filtered out leaves this empty, and index 0 is selected.
      if (!kept && remembered && same_address(filtered[i].address, *remembered)) kept = i;
    }
    const std::size_t index = kept.value_or(0);
    uiComboboxSetSelected(combo, static_cast<int>(index));
    ctx->selected_address = filtered[index].address;
  } else {
    uiComboboxAppend(combo, ctx->peers.empty() ? _(kNoContactsItem) : _(kNoMatchesItem));
    uiComboboxSetSelected(combo, 0);
    // The placeholder is selected in the combo but is no contact, so no address may remain.
    ctx->selected_address.reset();
  }
  // These run after both branches, once selected_address has its final value.
  update_selected_label();
  update_thread_header();
  render_thread();
  update_send_enabled();
}

}  // namespace velmora::chat
