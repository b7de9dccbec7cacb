#include "core/chat/thread_view.h"

#include "core/chat/chat_texts.h"

namespace velmora {
namespace {

using Showing = ThreadViewState::Showing;
using Kind = ThreadViewEdit::Kind;

ThreadViewEdit replace_with(ThreadViewState& view, Showing showing, std::string text) {
  view = {showing, 0, 0, 0};
  return {Kind::Replace, std::move(text)};
}

}  // namespace

ThreadViewEdit next_thread_view_edit(ThreadViewState& view, const std::optional<PeerEntry>& contact,
                                     const SessionState& conversations) {
  if (!contact) {
    if (view.showing == Showing::NoContact) return {};
    return replace_with(view, Showing::NoContact, kNoContactThreadText);
  }
  const Conversation* conversation = conversations.find(contact->address);
  if (conversation == nullptr || conversation->messages.empty()) {
    if (view.showing == Showing::NoMessages) return {};
    return replace_with(view, Showing::NoMessages, kEmptyThreadText);
  }
  const Thread& messages = conversation->messages;
  const std::uint64_t end = conversation->dropped + messages.size();
  const bool extends_shown = view.showing == Showing::Messages &&
                             view.serial == conversation->serial &&
                             view.dropped == conversation->dropped && view.end <= end;
  ThreadViewEdit edit;
  if (!extends_shown) {
    edit = {Kind::Replace, thread_text(messages)};
  } else if (view.end < end) {
    edit = {Kind::Append, thread_lines(messages, view.end - conversation->dropped)};
  }
  view = {Showing::Messages, conversation->serial, conversation->dropped, end};
  return edit;
}

}  // namespace velmora
