// Push buttons. The text is mnemonic ("_" marks the access key); screen
// readers get it without the mark and without the spaces that pad it.
#include <gtk/gtk-a11y.h>

#include "gui/toolkit/control.h"

namespace {

// The object data is the state that is read back: a button is unavailable while a non-null value
// sits under this key. The style class of the same spelling only mirrors it for the looks.
constexpr char kUnavailableKey[] = "velmora-unavailable";
constexpr char kUnavailableClass[] = "velmora-unavailable";

bool is_unavailable(GtkWidget* widget) {
  return g_object_get_data(G_OBJECT(widget), kUnavailableKey) != nullptr;
}

// The accessible of our buttons: a button that is unavailable but kept
// reachable is reported as screen readers report a greyed one.
AtkObjectClass* accessible_parent_class = nullptr;

// The parent builds a new set for the caller on each query, so the two states are taken out of it
// each time and its reference passes on to the caller. The widget is null once the accessible has
// outlived it.
AtkStateSet* button_ref_state_set(AtkObject* accessible) {
  AtkStateSet* states = accessible_parent_class->ref_state_set(accessible);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  if (widget != nullptr && is_unavailable(widget)) {
    atk_state_set_remove_state(states, ATK_STATE_SENSITIVE);
    atk_state_set_remove_state(states, ATK_STATE_ENABLED);
  }
  return states;
}

GType button_accessible_type() {
  static GType type = 0;
  if (type == 0) {
    GTypeQuery query;
    g_type_query(GTK_TYPE_BUTTON_ACCESSIBLE, &query);
    type = g_type_register_static_simple(
        GTK_TYPE_BUTTON_ACCESSIBLE, "VelmoraButtonAccessible", query.class_size,
        [](gpointer klass, gpointer) {
          // Kept before the override goes in: button_ref_state_set calls the parent's method
          // through it, and going through the object's own class would call itself without end.
          accessible_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
          ATK_OBJECT_CLASS(klass)->ref_state_set = button_ref_state_set;
        },
        query.instance_size, nullptr, GTypeFlags(0));
  }
  return type;
}

GType button_type() {
  static GType type = 0;
  if (type == 0) {
    GTypeQuery query;
    g_type_query(GTK_TYPE_BUTTON, &query);
    type = g_type_register_static_simple(
        GTK_TYPE_BUTTON, "VelmoraButton", query.class_size,
        [](gpointer klass, gpointer) {
          gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), button_accessible_type());
        },
        query.instance_size, nullptr, GTypeFlags(0));
  }
  return type;
}

}  // namespace

struct uiButton : uiControl {
  explicit uiButton(const char* text)
      : uiControl(GTK_WIDGET(
            g_object_new(button_type(), "label", text, "use-underline", TRUE, nullptr))) {
    name_accessible();
    connect(widget(), "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
              auto* button = static_cast<uiButton*>(self);
              // GTK still emits clicks for a button kept sensitive, so this test is what makes it
              // do nothing.
              if (is_unavailable(button->widget())) return;
              button->on_clicked.run("a button's click", button);
            }));
  }

  // Must run after each change of the label, since a name set by hand does not follow it. "  _Join
  // " is named "Join".
  void name_accessible() {
    const std::string shown = ui_strip_mnemonic(gtk_button_get_label(GTK_BUTTON(widget())));
    atk_object_set_name(gtk_widget_get_accessible(widget()), ui_accessible_text(shown).c_str());
  }

  bool enabled() const override { return uiControl::enabled() && !is_unavailable(widget()); }

  void apply_enabled(bool enabled) override {
    if (!reachable_when_disabled) {
      uiControl::apply_enabled(enabled);
      return;
    }
    // Kept sensitive, so that Tab still reaches it and a screen reader can
    // tell it is there and why it does nothing yet.
    if (enabled == !is_unavailable(widget())) return;
    g_object_set_data(G_OBJECT(widget()), kUnavailableKey, enabled ? nullptr : GINT_TO_POINTER(1));
    GtkStyleContext* style = gtk_widget_get_style_context(widget());
    if (enabled) {
      gtk_style_context_remove_class(style, kUnavailableClass);
    } else {
      gtk_style_context_add_class(style, kUnavailableClass);
    }
    // GTK's own sensitivity has not changed, so GTK announces nothing by itself. The flag is
    // already set here, so a screen reader that asks back gets the new states.
    AtkObject* accessible = gtk_widget_get_accessible(widget());
    atk_object_notify_state_change(accessible, ATK_STATE_SENSITIVE, enabled);
    atk_object_notify_state_change(accessible, ATK_STATE_ENABLED, enabled);
  }

  bool reachable_when_disabled = false;
  velmora::ui::Handler<uiButton> on_clicked;
};

uiButton* uiNewButton(const char* text) {
  return new uiButton(text);
}

char* uiButtonText(uiButton* b) {
  return ui_copy_text(ui_strip_mnemonic(gtk_button_get_label(GTK_BUTTON(b->widget()))).c_str());
}

void uiButtonSetText(uiButton* b, const char* text) {
  gtk_button_set_label(GTK_BUTTON(b->widget()), text);
  b->name_accessible();
}

void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
  b->on_clicked = {f, data};
}

// Both ways of disabling are undone while the old mode still holds, then the remembered state is
// put back in the new one. For a greyed button made reachable, was_enabled is false, the widget
// turns sensitive, the mode flips, and the last call sets the unavailable flag instead.
void uiButtonSetReachableWhenDisabled(uiButton* b, int reachable) {
  const bool was_enabled = b->enabled();
  b->uiControl::apply_enabled(true);
  b->apply_enabled(true);
  b->reachable_when_disabled = reachable != 0;
  b->apply_enabled(was_enabled);
}
