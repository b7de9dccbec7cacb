// The widgets that show the state: the conversation, its header, the
// selected contact and whether sending is possible.
#include "core/chat/chat_texts.h"
#include "core/chat/thread_view.h"
#include "gui/windows/chat/chat_controls.h"

namespace velmora::chat {

void set_label(uiLabel* label, const std::string& text) {
  if (label == nullptr) return;
  uiLabelSetText(label, label_text(text).c_str());
}

void render_thread() {
  uiMultilineEntry* view = controls().thread_view;
  if (view == nullptr || !CTX) return;
  // A NUL in a message shows as U+FFFD, so the texts hold none.
  const ThreadViewEdit edit =
      next_thread_view_edit(CTX->thread_view, selected_peer(*CTX), CTX->conversations);
  switch (edit.kind) {
    case ThreadViewEdit::Kind::None:
      break;
    case ThreadViewEdit::Kind::Append:
      if (edit.remove_leading > 0) uiMultilineEntryRemoveLeading(view, edit.remove_leading);
      if (!edit.text.empty()) uiMultilineEntryAppend(view, edit.text.c_str());
      break;
    case ThreadViewEdit::Kind::Replace:
      uiMultilineEntrySetText(view, edit.text.c_str());
      break;
  }
}

void update_thread_header() {
  if (controls().thread_header_label == nullptr || !CTX) return;
  set_label(controls().thread_header_label,
            thread_header_text(selected_peer(*CTX), selected_network_id(*CTX)));
}

void update_selected_label() {
  if (controls().selected_label == nullptr || !CTX) return;
  set_label(controls().selected_label,
            selected_label_text(selected_peer(*CTX), selected_network_id(*CTX)));
}

void update_send_enabled() {
  const Controls& c = controls();
  if (c.send_button == nullptr || c.compose_entry == nullptr || !CTX) return;
  const bool enabled = CTX->hub_connected && selected_network_id(*CTX).has_value() &&
                       selected_peer(*CTX).has_value();
  for (uiControl* control : {uiControl(c.send_button), uiControl(c.compose_entry)}) {
    if (enabled) {
      uiControlEnable(control);
    } else {
      uiControlDisable(control);
    }
  }
}

}  // namespace velmora::chat
