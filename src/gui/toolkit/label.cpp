// Labels: plain text, never markup; a mnemonic label marks the access key
// of the control it names.
#include "gui/toolkit/control.h"

namespace {

// How wide a wrapping label asks to be, in characters of its font: enough
// for a sentence, and it grows with large text only as far as that.
constexpr int kWrapWidthChars = 64;

}  // namespace

struct uiLabel : uiControl {
  uiLabel(const char* text, bool mnemonic) : uiControl(gtk_label_new(nullptr)) {
    GtkLabel* label = GTK_LABEL(widget());
    gtk_label_set_use_markup(label, FALSE);
    gtk_label_set_use_underline(label, mnemonic ? TRUE : FALSE);
    gtk_label_set_xalign(label, 0.0F);
    if (mnemonic) {
      gtk_label_set_text_with_mnemonic(label, text);
    } else {
      gtk_label_set_text(label, text);
    }
  }
};

uiLabel* uiNewLabel(const char* text) {
  return new uiLabel(text, false);
}

uiLabel* uiNewMnemonicLabel(const char* text) {
  return new uiLabel(text, true);
}

char* uiLabelText(uiLabel* l) {
  return ui_copy_text(gtk_label_get_text(GTK_LABEL(l->widget())));
}

void uiLabelSetText(uiLabel* l, const char* text) {
  GtkLabel* label = GTK_LABEL(l->widget());
  if (gtk_label_get_use_underline(label)) {
    gtk_label_set_text_with_mnemonic(label, text);
  } else {
    gtk_label_set_text(label, text);
  }
}

void uiLabelSetFor(uiLabel* l, uiControl* target) {
  // The labelled-by relation alone leaves an entry's accessible name empty
  // for AT-SPI tools, so the label's text also becomes the name unless the
  // target already has one; the name goes without the padding the label
  // may show.
  gtk_label_set_mnemonic_widget(GTK_LABEL(l->widget()), target->focus_widget());
  AtkObject* accessible = gtk_widget_get_accessible(target->focus_widget());
  const char* name = atk_object_get_name(accessible);
  if (name == nullptr || *name == '\0') {
    atk_object_set_name(accessible,
                        ui_accessible_text(gtk_label_get_text(GTK_LABEL(l->widget()))).c_str());
  }
}

void uiLabelSetWrap(uiLabel* l, int wrap) {
  GtkLabel* label = GTK_LABEL(l->widget());
  gtk_label_set_line_wrap(label, wrap != 0 ? TRUE : FALSE);
  gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  // Without a bound, a wrapping label still asks for its whole text's width.
  gtk_label_set_max_width_chars(label, wrap != 0 ? kWrapWidthChars : -1);
}

void uiLabelSetEllipsize(uiLabel* l, int ellipsize) {
  gtk_label_set_ellipsize(GTK_LABEL(l->widget()),
                          ellipsize != 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
}
