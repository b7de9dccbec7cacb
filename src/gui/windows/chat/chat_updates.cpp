// The widgets that show the state: the conversation, its header, the
// selected contact and whether sending is possible.
#include "core/chat/chat_texts.h"
#include "core/chat/thread_view.h"
#include "gui/windows/chat/chat_window.h"

namespace velmora::chat {

// A null label is skipped, so a Controls with some labels unset can still be updated.
void set_label(uiLabel* label, const std::string& text) {
  if (label == nullptr) return;
  uiLabelSetText(label, label_text(text).c_str());
}

// The edit is worked out against ctx->thread_view, the record of what the widget holds. Text put
// into the view by another route would leave that record out of step, and the next append would
// land on the wrong content.
void render_thread() {
  ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  uiMultilineEntry* view = controls().thread_view;
  // A NUL in a message shows as U+FFFD, so the texts hold none.
  const ThreadViewEdit edit =
      next_thread_view_edit(ctx->thread_view, selected_peer(*ctx), ctx->conversations);
  switch (edit.kind) {
    case ThreadViewEdit::Kind::None:
      break;
    case ThreadViewEdit::Kind::Append:
      // Dropped lines leave the top before new text joins the end. An edit may carry just one of
      // the two, as zero and empty text are skipped.
      if (edit.remove_leading > 0) uiMultilineEntryRemoveLeading(view, edit.remove_leading);
      if (!edit.text.empty()) uiMultilineEntryAppend(view, edit.text.c_str());
      break;
    case ThreadViewEdit::Kind::Replace:
      uiMultilineEntrySetText(view, edit.text.c_str());
      break;
  }
}

void update_thread_header() {
  const ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  set_label(controls().thread_header_label,
            thread_header_text(selected_peer(*ctx), selected_network_id(*ctx)));
}

void update_selected_label() {
  const ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  set_label(controls().selected_label,
            selected_label_text(selected_peer(*ctx), selected_network_id(*ctx)));
}

void update_send_enabled() {
  const ChatContext* ctx = shown_context();
  if (ctx == nullptr) return;
  const Controls& c = controls();
  // An empty message does not count here: Send stays enabled and on_send_clicked returns without
  // sending.
  const bool enabled = ctx->hub_connected && selected_network_id(*ctx).has_value() &&
                       selected_peer(*ctx).has_value();
  // Both controls share one state, so nothing new can be typed while no contact could receive it.
  for (uiControl* control : {uiControl(c.send_button), uiControl(c.compose_entry)}) {
    if (enabled) {
      uiControlEnable(control);
    } else {
      uiControlDisable(control);
    }
  }
}

}  // namespace velmora::chat
