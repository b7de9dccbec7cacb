// Push buttons.
#include "gui/toolkit/control.h"

struct uiButton : uiControl {
  explicit uiButton(const char* text) : uiControl(gtk_button_new_with_label(text)) {
    // The callback gets the uiControl pointer that connect() passed as plain data. Casting it
    // straight to uiButton relies on uiControl being the first base, so that both have the same
    // address.
    connect(widget(), "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
              auto* button = static_cast<uiButton*>(self);
              button->on_clicked.run(button);
            }));
  }

  velmora::ui::Handler<uiButton> on_clicked;
};

uiButton* uiNewButton(const char* text) {
  return new uiButton(text);
}

char* uiButtonText(uiButton* b) {
  return ui_copy_text(gtk_button_get_label(GTK_BUTTON(b->widget())));
}

void uiButtonSetText(uiButton* b, const char* text) {
  gtk_button_set_label(GTK_BUTTON(b->widget()), text);
}

// Replaces the previous handler; a null `f` makes clicks do nothing.
void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
  b->on_clicked = {f, data};
}
