// Labels: one line of plain text, never markup.
#include "gui/toolkit/control.h"

struct uiLabel : uiControl {
  explicit uiLabel(const char* text) : uiControl(gtk_label_new(nullptr)) {
    GtkLabel* label = GTK_LABEL(widget());
    gtk_label_set_use_markup(label, FALSE);
    gtk_label_set_use_underline(label, FALSE);
    gtk_label_set_xalign(label, 0.0F);
    gtk_label_set_text(label, text);
  }
};

uiLabel* uiNewLabel(const char* text) {
  return new uiLabel(text);
}

char* uiLabelText(uiLabel* l) {
  return ui_copy_text(gtk_label_get_text(GTK_LABEL(l->widget())));
}

void uiLabelSetText(uiLabel* l, const char* text) {
  gtk_label_set_text(GTK_LABEL(l->widget()), text);
}

void uiLabelSetFor(uiLabel* l, uiControl* target) {
  // The labelled-by relation alone leaves an entry's accessible name empty
  // for AT-SPI tools, so the label's text also becomes the name unless the
  // target already has one.
  gtk_label_set_mnemonic_widget(GTK_LABEL(l->widget()), target->focus_widget());
  AtkObject* accessible = gtk_widget_get_accessible(target->focus_widget());
  const char* name = atk_object_get_name(accessible);
  if (name == nullptr || *name == '\0') {
    atk_object_set_name(accessible, gtk_label_get_text(GTK_LABEL(l->widget())));
  }
}
