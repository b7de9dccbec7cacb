// What the window does when the user acts, when the hub worker reports, and
// when the process is asked to end.
#include <chrono>
#include <cstddef>

#include "core/base/text.h"
#include "core/base/wall_clock.h"
#include "core/chat/chat_events.h"
#include "core/chat/chat_texts.h"
#include "core/chat/message_notices.h"
#include "core/desktop/notify.h"
#include "gui/windows/chat/chat_window.h"
#include "gui/windows/window_process.h"

namespace velmora::chat {
namespace {

std::string control_text(char* text) {
  const uiTextPtr owner(text);
  return text != nullptr ? repair_utf8(text) : std::string();
}

// One main-loop turn drains events for at most this long, and at most this
// many, so that what it then draws stays small too; what is left waits for
// the next turn.
constexpr auto kDrainSlice = std::chrono::milliseconds(10);
constexpr std::size_t kDrainSliceEvents = 2048;

// While events keep coming, the channel is looked at again this soon
// rather than at the next timer tick: the hub worker waits while it is
// full, and a flood would otherwise be taken a channelful per tick.
constexpr int kFollowUpMilliseconds = 10;

// A flood of messages for the conversation shown is not read out whole:
// a screen reader hears at most this many per slice.
constexpr std::size_t kMostAnnouncedPerSlice = 4;

bool continuation_queued = false;
bool follow_up_scheduled = false;

void continue_draining(void* /*data*/);
int follow_up(void* /*data*/);

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string contact_name(const ChatContext& ctx, const std::string& contact) {
  for (const PeerEntry& peer : ctx.peers) {
    if (same_address(peer.address, contact)) return peer.name;
  }
  return contact;
}

std::string selected_network_name(const ChatContext& ctx) {
  const std::optional<std::string> id = selected_network_id(ctx);
  if (!id) return {};
  for (const auto& [network_id, network] : ctx.client.networks()) {
    if (network_id != *id) continue;
    std::string name = string_member(network, "name");
    return name.empty() ? network_id : name;
  }
  return *id;
}

// The conversation of the selected contact, while the window has the focus.
std::optional<std::string> contact_in_front(const ChatContext& ctx) {
  uiWindow* window = controls().main_window;
  if (window == nullptr || uiWindowFocused(window) == 0) return std::nullopt;
  const std::optional<PeerEntry> shown = selected_peer(ctx);
  if (!shown) return std::nullopt;
  return peer_key(shown->address);
}

// A message of the conversation in front of the user is said by the screen
// reader (a change of a view without the focus would go unsaid); any other
// raises a notification when it opens a burst of that contact's messages,
// which the screen reader is also told while the window has the focus (not
// every notification server's bubbles are read out).
void tell_arrivals(ChatContext& ctx, const std::vector<MessageArrival>& arrivals) {
  uiWindow* window = controls().main_window;
  const bool focused = window != nullptr && uiWindowFocused(window) != 0;
  const std::optional<std::string> in_front = contact_in_front(ctx);
  const std::int64_t now = monotonic_ms();
  std::size_t announced = 0;
  for (const MessageArrival& arrival : arrivals) {
    if (in_front && same_address(*in_front, arrival.contact)) {
      if (announced++ < kMostAnnouncedPerSlice) {
        uiWindowAnnounce(controls().main_window, message_announcement(arrival.message).c_str());
      }
      continue;
    }
    if (ctx.notices.arrived_unseen(arrival.contact, now)) {
      const std::string notice =
          new_message_notice(contact_name(ctx, arrival.contact), selected_network_name(ctx));
      notify(notice);
      if (focused) uiWindowAnnounce(window, notice.c_str());
    }
  }
}

// Applies a slice of the hub's events, then redraws what they changed once.
// When events are left, another slice is queued at idle priority, after
// input and drawing, so that a flood is worked off quickly without making
// the window wait.
void drain_slice() {
  if (!CTX) return;
  const DrainResult result = drain_hub_events(*CTX, kDrainSlice, kDrainSliceEvents);
  if (result.effect.connection_changed) update_send_enabled();
  if (result.effect.shown_thread_changed) render_thread();
  if (!result.arrivals.empty()) tell_arrivals(*CTX, result.arrivals);
  if (result.more) {
    if (!continuation_queued) {
      continuation_queued = true;
      uiQueueMain(continue_draining, nullptr);
    }
  } else if (result.applied > 0 && !follow_up_scheduled) {
    follow_up_scheduled = true;
    uiTimer(kFollowUpMilliseconds, follow_up, nullptr);
  }
}

void continue_draining(void* /*data*/) {
  continuation_queued = false;
  drain_slice();
}

int follow_up(void* /*data*/) {
  follow_up_scheduled = false;
  drain_slice();
  return 0;  // once; drain_slice schedules another while events come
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
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  ctx->network_index = uiComboboxSelected(controls().network_combo);
  refill_peer_combo();
}

void on_search_changed(uiEntry* /*entry*/, void* /*data*/) {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  ctx->search_text = control_text(uiEntryText(controls().search_entry));
  refill_peer_combo_filtered();
}

void on_peer_changed(uiCombobox* /*combo*/, void* /*data*/) {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  const int index = uiComboboxSelected(controls().peer_combo);
  const std::vector<PeerEntry> filtered = filter_peers(ctx->peers, ctx->search_text);
  if (index >= 0 && static_cast<std::size_t>(index) < filtered.size()) {
    ctx->selected_address = filtered[static_cast<std::size_t>(index)].address;
  } else {
    ctx->selected_address.reset();
  }
  update_selected_label();
  update_thread_header();
  render_thread();
  update_send_enabled();
}

void on_send_clicked(uiButton* /*button*/, void* /*data*/) {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  uiMultilineEntry* compose = controls().compose_entry;
  const std::string body = trim_unicode_whitespace(control_text(uiMultilineEntryText(compose)));
  const std::optional<std::string> network_id = selected_network_id(*ctx);
  const std::optional<PeerEntry> contact = selected_peer(*ctx);
  if (body.empty() || !network_id || !contact) return;
  const std::string sender_name = sender_name_for(ctx->client.self_address());
  ctx->commands.send(HubSend{*network_id, contact->address, sender_name, body});
  // Shown at once, whatever becomes of its delivery.
  ctx->conversations.append(contact->address,
                            {sender_name, body, static_cast<std::int64_t>(ms_since_epoch())});
  uiMultilineEntrySetText(compose, "");
  render_thread();
}

void on_compose_submitted(uiMultilineEntry* /*entry*/, void* data) {
  uiButton* send = controls().send_button;
  if (send != nullptr && uiControlEnabled(uiControl(send)) != 0) on_send_clicked(send, data);
}

int on_timer(void* /*data*/) {
  // What the user has in front of them ends that contact's burst.
  if (ChatContext* ctx = shown_context()) {
    if (const std::optional<std::string> in_front = contact_in_front(*ctx)) {
      ctx->notices.seen(*in_front);
    }
  }
  drain_slice();
  return 1;
}

}  // namespace velmora::chat
