/*
 * Finds the smallest edit that brings the displayed text up to date by comparing the state
 * recorded at the last edit with the conversation as it is now. The state is updated before the
 * edit is returned, so the caller has to apply every edit, in order; a skipped one would make
 * later removal counts wrong.
 */
#include "core/chat/thread_view.h"

#include <string_view>

#include "core/chat/chat_texts.h"

namespace velmora {
namespace {

using Showing = ThreadViewState::Showing;
using Kind = ThreadViewEdit::Kind;

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx): "é" is C3 A9 and counts as
// one.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The lines of the messages from `from` on, their lengths recorded.
std::string lines_from(const Thread& messages, std::size_t from,
                       std::deque<std::size_t>& line_characters) {
  std::string text;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const std::size_t start = text.size();
    append_thread_line(text, messages[i]);
    line_characters.push_back(code_points(std::string_view(text).substr(start)));
  }
  return text;
}

ThreadViewEdit replace_with(ThreadViewState& view, Showing showing, std::string text) {
  // The zeroed serial and positions are not compared later, because they count only while Messages
  // is showing.
  view = {showing, 0, 0, 0, {}};
  return {Kind::Replace, 0, std::move(text)};
}

}  // namespace

ThreadViewEdit next_thread_view_edit(ThreadViewState& view, const std::optional<PeerEntry>& contact,
                                     const SessionState& conversations) {
  if (!contact) {
    if (view.showing == Showing::NoContact) return {};
    return replace_with(view, Showing::NoContact, _(kNoContactThreadText));
  }
  const Conversation* conversation = conversations.find(contact->address);
  if (conversation == nullptr || conversation->messages.empty()) {
    if (view.showing == Showing::NoMessages) return {};
    return replace_with(view, Showing::NoMessages, _(kEmptyThreadText));
  }
  const Thread& messages = conversation->messages;
  const std::uint64_t end = conversation->dropped + messages.size();
  // Positions count dropped messages too, so they stay comparable as the bound moves on. A view
  // ahead of the conversation cannot be patched and is rewritten.
  const bool same = view.showing == Showing::Messages && view.serial == conversation->serial &&
                    view.dropped <= conversation->dropped && view.end <= end;
  // Messages the bound dropped since the view was drawn: their lines go
  // from its start, unless that is every line it shows.
  const std::uint64_t gone = same ? conversation->dropped - view.dropped : 0;
  // Example: the view has dropped 2 and end 5, so three lines; the conversation has dropped 4 and
  // three messages, so end 7. Two lines go, and appending starts at index 5 - 4 = 1. With dropped
  // at 5, all three lines would be gone and the text is replaced.
  if (!same || gone >= view.line_characters.size()) {
    view = {Showing::Messages, conversation->serial, conversation->dropped, end, {}};
    std::string text = lines_from(messages, 0, view.line_characters);
    return {Kind::Replace, 0, std::move(text)};
  }
  ThreadViewEdit edit{Kind::Append, 0, {}};
  for (std::uint64_t i = 0; i < gone; ++i) {
    edit.remove_leading += view.line_characters.front();
    view.line_characters.pop_front();
  }
  // The subtraction cannot wrap: gone is less than the lines shown, so view.end is above the new
  // dropped count.
  edit.text = lines_from(messages, view.end - conversation->dropped, view.line_characters);
  view.dropped = conversation->dropped;
  view.end = end;
  if (edit.remove_leading == 0 && edit.text.empty()) return {};
  return edit;
}

}  // namespace velmora
