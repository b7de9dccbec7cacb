// Drop-down lists: a user's choice runs the handler, a choice made from code
// does not; clearing may run it with nothing selected.
#include "gui/toolkit/control.h"

struct uiCombobox : uiControl {
  uiCombobox() : uiControl(gtk_combo_box_text_new()) {
    // A long item is cut with "…" rather than widening the window beyond
    // the screen (large text); the list and screen readers have it whole.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget()));
    for (GList* cell = cells; cell != nullptr; cell = cell->next) {
      if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) {
        g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
      }
    }
    g_list_free(cells);
    changed_id = connect(widget(), "changed", G_CALLBACK(+[](GtkComboBox*, gpointer self) {
                           auto* combo = static_cast<uiCombobox*>(self);
                           combo->on_selected.run("a list's selection", combo);
                         }));
  }

  GtkComboBox* combo() const { return GTK_COMBO_BOX(widget()); }

  gulong changed_id = 0;
  velmora::ui::Handler<uiCombobox> on_selected;
};

uiCombobox* uiNewCombobox() {
  return new uiCombobox();
}

void uiComboboxAppend(uiCombobox* c, const char* text) {
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->widget()), text);
}

int uiComboboxNumItems(uiCombobox* c) {
  // A null parent iterator makes GTK count the top-level rows, which are the list's items.
  return gtk_tree_model_iter_n_children(gtk_combo_box_get_model(c->combo()), nullptr);
}

// The signal is not blocked here, so the handler must cope with uiComboboxSelected() returning -1.
void uiComboboxClear(uiCombobox* c) {
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->widget()));
}

int uiComboboxSelected(uiCombobox* c) {
  return gtk_combo_box_get_active(c->combo());
}

// An index of -1 clears the selection. The block lasts until the function returns, and GTK emits
// "changed" within the call, so on_selected does not run.
void uiComboboxSetSelected(uiCombobox* c, int index) {
  const velmora::ui::SignalBlock block(c->widget(), c->changed_id);
  gtk_combo_box_set_active(c->combo(), index);
}

void uiComboboxOnSelected(uiCombobox* c, void (*f)(uiCombobox* c, void* data), void* data) {
  c->on_selected = {f, data};
}
