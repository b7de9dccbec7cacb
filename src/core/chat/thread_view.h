// The conversation view kept in step with the selected contact's
// conversation: new messages are appended to what it shows and the lines of
// messages the bound dropped are removed from its start; it is rewritten
// whole only when the contact or the conversation changed, or when nothing
// it shows is kept. Either way it ends up holding the text a full rewrite
// gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/chat/chat_state.h"

namespace velmora {

// What the view holds since its last edit.
struct ThreadViewState {
  enum class Showing { Unknown, NoContact, NoMessages, Messages };
  Showing showing = Showing::Unknown;
  std::uint64_t serial = 0;   // the conversation shown
  std::uint64_t dropped = 0;  // how many of its messages the bound had dropped then
  std::uint64_t end = 0;      // `dropped` plus the messages shown
  // The characters (code points) of each shown message's lines, oldest first.
  std::deque<std::size_t> line_characters;
};

struct ThreadViewEdit {
  enum class Kind {
    None,     // the view is up to date
    Append,   // remove `remove_leading` characters from its start, add `text` at its end
    Replace,  // set its whole text to `text`
  };
  Kind kind = Kind::None;
  std::size_t remove_leading = 0;
  std::string text;
};

// The edit that makes the view show the conversation of `contact` (or the
// no-contact text), recorded in `view` as done.
ThreadViewEdit next_thread_view_edit(ThreadViewState& view, const std::optional<PeerEntry>& contact,
                                     const SessionState& conversations);

}  // namespace velmora
