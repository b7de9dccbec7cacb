// Multi-line text areas: a word-wrapping text view that scrolls vertically.
#include "gui/toolkit/control.h"

namespace {

// Pixels on the left and the right of the text; the top and bottom are left alone.
constexpr int kTextMargin = 4;

}  // namespace

// Builds a word-wrapping text view inside a vertically scrolling frame and wraps its buffer in
// plain functions. User edits reach on_changed through the buffer's "changed" signal, while the
// functions that edit from code block that connection for their own duration. Key presses pass
// through on_key first, which either runs on_submit or leaves the key to GTK.
struct uiMultilineEntry : uiControl {
  uiMultilineEntry()
      : uiControl(gtk_scrolled_window_new(nullptr, nullptr)),
        text_view(GTK_WIDGET(g_object_ref_sink(gtk_text_view_new()))) {
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(widget());
    // Without horizontal scrolling, the text has to wrap to the width of the view.
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
    GtkTextView* view = GTK_TEXT_VIEW(text_view.get());
    gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD);
    // A little air between the frame and the text.
    gtk_text_view_set_left_margin(view, kTextMargin);
    gtk_text_view_set_right_margin(view, kTextMargin);
    // Tab and Shift+Tab move the focus on, as in every other control: no
    // text here needs a tab character.
    gtk_text_view_set_accepts_tab(view, FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), text_view.get());
    gtk_widget_show(text_view.get());
    // The id belongs to the buffer the view has now. Giving the view another buffer would leave
    // changed_id pointing at a connection that buffer doesn't have.
    changed_id = connect(buffer(), "changed", G_CALLBACK(+[](GtkTextBuffer*, gpointer self) {
                           auto* entry = static_cast<uiMultilineEntry*>(self);
                           entry->on_changed.run("a text area's change", entry);
                         }));
    connect(text_view.get(), "key-press-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
              auto* entry = static_cast<uiMultilineEntry*>(self);
              return entry->on_key(event);
            }));
  }

  // Ctrl+Enter submits; Enter alone adds a line break as usual.
  gboolean on_key(const GdkEventKey* event) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                       event->keyval == GDK_KEY_ISO_Enter;
    // This mask leaves out lock keys, so Ctrl+Enter still matches with Caps Lock on.
    // Ctrl+Shift+Enter doesn't match, as the remaining modifiers must equal Control exactly.
    const GdkModifierType modifiers = gtk_accelerator_get_default_mod_mask();
    if (!enter || (event->state & modifiers) != GDK_CONTROL_MASK || on_submit.fn == nullptr) {
      // FALSE passes the key on to the text view, also for Ctrl+Enter while no submit handler is
      // set.
      return FALSE;
    }
    on_submit.run("a text area's submission", this);
    // TRUE ends the handling here, so the submitting key adds no line break.
    return TRUE;
  }

  GtkWidget* focus_widget() const override { return text_view.get(); }
  GtkTextBuffer* buffer() const { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view.get())); }

  velmora::ui::GObjectPtr<GtkWidget> text_view;
  gulong changed_id = 0;
  velmora::ui::Handler<uiMultilineEntry> on_changed;
  velmora::ui::Handler<uiMultilineEntry> on_submit;
};

uiMultilineEntry* uiNewMultilineEntry() {
  return new uiMultilineEntry();
}

char* uiMultilineEntryText(uiMultilineEntry* e) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(e->buffer(), &start, &end);
  // Already a new copy from GLib's allocator, which uiFreeText releases.
  return gtk_text_buffer_get_text(e->buffer(), &start, &end, TRUE);
}

void uiMultilineEntrySetText(uiMultilineEntry* e, const char* text) {
  // Held until the function returns, as replacing the text can emit "changed" more than once.
  const velmora::ui::SignalBlock block(e->buffer(), e->changed_id);
  gtk_text_buffer_set_text(e->buffer(), text, -1);
}

void uiMultilineEntryPlaceCaretAtStart(uiMultilineEntry* e) {
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(e->buffer(), &start);
  // Moves both the caret and the selection bound, so a selection is dropped too.
  gtk_text_buffer_place_cursor(e->buffer(), &start);
}

void uiMultilineEntryAppend(uiMultilineEntry* e, const char* text) {
  const velmora::ui::SignalBlock block(e->buffer(), e->changed_id);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(e->buffer(), &end);
  gtk_text_buffer_insert(e->buffer(), &end, text, -1);
}

void uiMultilineEntryRemoveLeading(uiMultilineEntry* e, std::size_t characters) {
  const velmora::ui::SignalBlock block(e->buffer(), e->changed_id);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_start_iter(e->buffer(), &start);
  const int count = gtk_text_buffer_get_char_count(e->buffer());
  // Compared as size_t before narrowing, so a huge count can't overflow int. With 10 characters in
  // the buffer, 4 removes offsets 0 to 3, and 25 is cut to 10 and empties it.
  gtk_text_buffer_get_iter_at_offset(
      e->buffer(), &end,
      characters < static_cast<std::size_t>(count) ? static_cast<int>(characters) : count);
  gtk_text_buffer_delete(e->buffer(), &start, &end);
}

int uiMultilineEntryReadOnly(uiMultilineEntry* e) {
  return gtk_text_view_get_editable(GTK_TEXT_VIEW(e->text_view.get())) ? 0 : 1;
}

void uiMultilineEntrySetReadOnly(uiMultilineEntry* e, int readonly) {
  // Stops only the user's typing; setting, appending and removing text from code still work.
  gtk_text_view_set_editable(GTK_TEXT_VIEW(e->text_view.get()), readonly == 0);
}

void uiMultilineEntryOnChanged(uiMultilineEntry* e, void (*f)(uiMultilineEntry* e, void* data),
                               void* data) {
  e->on_changed = {f, data};
}

void uiMultilineEntryOnSubmit(uiMultilineEntry* e, void (*f)(uiMultilineEntry* e, void* data),
                              void* data) {
  // Replaces the earlier handler; a null f gives Ctrl+Enter back to the text view.
  e->on_submit = {f, data};
}
