// One-line entries: the changed handler runs for user edits only.
#include "gui/toolkit/control.h"

// Enter and edits have separate handlers; only the id of "changed" is kept, because only that
// signal is blocked when code sets the text.
struct uiEntry : uiControl {
  uiEntry() : uiControl(gtk_entry_new()) {
    changed_id = connect(widget(), "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                           auto* entry = static_cast<uiEntry*>(self);
                           entry->on_changed.run("an entry's change", entry);
                         }));
    connect(widget(), "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
              auto* entry = static_cast<uiEntry*>(self);
              entry->on_activated.run("an entry's activation", entry);
            }));
  }

  gulong changed_id = 0;
  velmora::ui::Handler<uiEntry> on_changed;
  velmora::ui::Handler<uiEntry> on_activated;
};

uiEntry* uiNewEntry() {
  return new uiEntry();
}

char* uiEntryText(uiEntry* e) {
  return ui_copy_text(gtk_entry_get_text(GTK_ENTRY(e->widget())));
}

void uiEntrySetText(uiEntry* e, const char* text) {
  // GTK emits "changed" from within the call that sets a different text, so the block need only
  // last until the end of this scope.
  const velmora::ui::SignalBlock block(e->widget(), e->changed_id);
  gtk_entry_set_text(GTK_ENTRY(e->widget()), text);
}

int uiEntryReadOnly(uiEntry* e) {
  return gtk_editable_get_editable(GTK_EDITABLE(e->widget())) ? 0 : 1;
}

// A read-only entry can still take the focus and have its text selected and copied, unlike a
// disabled one, and uiEntrySetText still changes it.
void uiEntrySetReadOnly(uiEntry* e, int readonly) {
  gtk_editable_set_editable(GTK_EDITABLE(e->widget()), readonly == 0);
}

void uiEntryOnChanged(uiEntry* e, void (*f)(uiEntry* e, void* data), void* data) {
  e->on_changed = {f, data};
}

void uiEntryOnActivated(uiEntry* e, void (*f)(uiEntry* e, void* data), void* data) {
  e->on_activated = {f, data};
}
