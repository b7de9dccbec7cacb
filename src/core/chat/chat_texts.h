// The texts the chat window shows, built from plain values so that they are
// the same whatever the display or the time zone. The fixed texts are in
// the user's language; message times keep English month names and UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/i18n.h"
#include "core/chat/chat_state.h"

namespace velmora {

// Translated where they are shown.
inline constexpr char kNoContactThreadText[] = N_("Choose a contact from the list");
inline constexpr char kEmptyThreadText[] = N_("No messages yet — start the conversation");
inline constexpr char kNoMatchesItem[] = N_("No matches");
inline constexpr char kNoContactsItem[] = N_("No contacts");

inline constexpr char kContinuationIndent[] = "    ";

// A message's time as "Mon DD HH:MM" in UTC with English month names, from
// whole seconds (truncated toward zero); empty outside the years -32767 to
// 32767.
std::string format_message_time(std::int64_t at_ms);

// One "[time] sender: body" line, ending in a line break, with a NUL shown
// as U+FFFD. A sender or a body that could change the order of the rest of
// the line is isolated (isolate_direction); when one is and the time is
// empty, a left-to-right mark between the brackets keeps the line
// left-to-right. CR LF and a lone CR are one line break each, and every
// line of a field after its first is indented (kContinuationIndent), so no
// sender or body can show a line that looks like a message of its own.
void append_thread_line(std::string& out, const ChatMessage& message);
// The lines of the messages from index `from` on.
std::string thread_lines(const Thread& thread, std::size_t from);
// The conversation: one line per message, or the empty-thread text.
std::string thread_text(const Thread& thread);

// The conversation header and the selected-contact line; the network ID
// shows as "—" when none is selected, and the contact's name and address
// and the network ID are isolated as in a thread line.
std::string thread_header_text(const std::optional<PeerEntry>& contact,
                               const std::optional<std::string>& network_id);
std::string selected_label_text(const std::optional<PeerEntry>& contact,
                                const std::optional<std::string>& network_id);

// How this node signs its messages: its address, cut to 10 bytes and "…",
// or "me" when it has none (never translated: the contact reads it).
std::string sender_name_for(std::string_view own_address);

// A contact combo item: "name — detail" (each isolated as in a thread
// line), or the name alone when that text holds a NUL (a NUL of the name
// itself shows as U+FFFD).
std::string peer_combo_item(const PeerEntry& peer);

// A label's text: empty when the text holds a NUL.
std::string label_text(std::string text);

// The service status line and the network banner of a directory refresh;
// `network_label` is the combo label of the selected network, if any.
std::string service_status_line(std::string_view own_address,
                                const std::optional<std::string>& network_id,
                                std::size_t peer_count);
std::string network_banner(const std::optional<std::string>& network_label, std::size_t peer_count);

}  // namespace velmora
