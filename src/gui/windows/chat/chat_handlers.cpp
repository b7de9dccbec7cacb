// What the window does when the user acts, when the hub worker reports, and
// when the process is asked to end.
#include <type_traits>
#include <variant>

#include "core/base/text.h"
#include "core/chat/chat_texts.h"
#include "gui/windows/chat/chat_controls.h"
#include "gui/windows/window_process.h"

namespace velmora::chat {
namespace {

std::string control_text(char* text) {
  const uiTextPtr owner(text);
  return text != nullptr ? repair_utf8(text) : std::string();
}

void register_on_selected_network() {
  if (const std::optional<std::string> network_id = selected_network_id(*CTX)) {
    CTX->commands.send(HubRegister{CTX->client.self_address(), *network_id});
  }
}

// Stores a message for the selected network; true when it belongs to the
// conversation on show.
bool take_incoming(const ChatIncoming& message) {
  const std::optional<std::string> network_id = selected_network_id(*CTX);
  if (!network_id || *network_id != message.network_id) return false;
  const std::string key = utf8_lower(message.sender_id);
  CTX->conversations.thread_for(key).push_back({message.sender_name, message.body, message.at_ms});
  const std::optional<PeerEntry> contact = selected_peer(*CTX);
  return contact && utf8_lower(contact->address) == key;
}

}  // namespace

int on_should_quit(void* /*data*/) {
  if (CTX) CTX->commands.send(HubShutdown{});
  window::end_process(0);
}

int on_window_close(uiWindow* /*window*/, void* data) {
  return on_should_quit(data);
}

void on_network_changed(uiCombobox* /*combo*/, void* /*data*/) {
  if (controls().network_combo == nullptr || !CTX) return;
  CTX->network_index = uiComboboxSelected(controls().network_combo);
  refill_peer_combo();
}

void on_search_changed(uiEntry* /*entry*/, void* /*data*/) {
  if (controls().search_entry == nullptr || !CTX) return;
  CTX->search_text = control_text(uiEntryText(controls().search_entry));
  refill_peer_combo_filtered();
}

void on_peer_changed(uiCombobox* /*combo*/, void* /*data*/) {
  if (controls().peer_combo == nullptr || !CTX) return;
  const int index = uiComboboxSelected(controls().peer_combo);
  const std::vector<PeerEntry> filtered = filter_peers(CTX->peers, CTX->search_text);
  if (index >= 0 && static_cast<std::size_t>(index) < filtered.size()) {
    CTX->selected_address = filtered[static_cast<std::size_t>(index)].address;
  } else {
    CTX->selected_address.reset();
  }
  update_selected_label();
  update_thread_header();
  render_thread();
  update_send_enabled();
}

void on_send_clicked(uiButton* /*button*/, void* /*data*/) {
  uiMultilineEntry* compose = controls().compose_entry;
  if (compose == nullptr || !CTX) return;
  const std::string body = trim_unicode_whitespace(control_text(uiMultilineEntryText(compose)));
  const std::optional<std::string> network_id = selected_network_id(*CTX);
  const std::optional<PeerEntry> contact = selected_peer(*CTX);
  if (body.empty() || !network_id || !contact) return;
  const std::string sender_name = sender_name_for(CTX->client.self_address());
  CTX->commands.send(HubSend{*network_id, contact->address, sender_name, body});
  // Shown at once, whatever becomes of its delivery.
  CTX->conversations.thread_for(contact->address)
      .push_back({sender_name, body, static_cast<std::int64_t>(ms_since_epoch())});
  uiMultilineEntrySetText(compose, "");
  render_thread();
}

int on_timer(void* /*data*/) {
  if (!CTX) return 1;
  // Several messages for the conversation on show are drawn once, at the end
  // of the turn: the text is the same, and a burst stays cheap.
  bool shown_thread_changed = false;
  while (std::optional<HubEvent> event = CTX->events.try_recv()) {
    std::visit(
        [&](const auto& e) {
          using Event = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<Event, HubConnected>) {
            CTX->hub_connected = true;
            register_on_selected_network();
            update_send_enabled();
          } else if constexpr (std::is_same_v<Event, HubDisconnected>) {
            CTX->hub_connected = false;
            update_send_enabled();
          } else {
            shown_thread_changed = take_incoming(e) || shown_thread_changed;
          }
        },
        *event);
  }
  if (shown_thread_changed) render_thread();
  return 1;
}

}  // namespace velmora::chat
