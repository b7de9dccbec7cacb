/*
 * Holds each control's GTK widget by reference and records the signal connections made with the
 * control as their data, so that the destructor can undo them. Enabling and disabling go through
 * set_enabled, which remembers a lost focus and leaves the actual switch to the virtual
 * apply_enabled, so a derived control can change how it is disabled. Accessible names and
 * descriptions go to focus_widget(), which may differ from the widget given out as the handle.
 */
#include "gui/toolkit/control.h"

#include "core/base/text.h"

uiControl::uiControl(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {
  if (!GTK_IS_WINDOW(widget)) gtk_widget_show(widget);
}

uiControl::~uiControl() {
  disconnect_all();
}

gulong uiControl::connect(gpointer instance, const char* signal, GCallback callback) {
  const gulong id = g_signal_connect(instance, signal, callback, this);
  // The reference keeps the instance valid for disconnect_all even after GTK has destroyed the
  // widget.
  connections_.emplace_back(velmora::ui::GObjectPtr<GObject>(G_OBJECT(g_object_ref(instance))), id);
  return id;
}

void uiControl::disconnect_all() {
  // Destroying a widget already drops its handlers.
  for (auto& [instance, id] : connections_) {
    if (g_signal_handler_is_connected(instance.get(), id)) {
      g_signal_handler_disconnect(instance.get(), id);
    }
  }
  connections_.clear();
}

char* ui_copy_text(const char* text) {
  return g_strdup(text != nullptr ? text : "");
}

// "_Save__as" gives "Save_as": a lone mark is skipped, a doubled one yields its second character.
// A single mark at the very end is dropped, as c[1] is then the terminator.
std::string ui_strip_mnemonic(const char* text) {
  std::string shown;
  if (text == nullptr) return shown;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '_') {
      if (c[1] != '_') continue;
      ++c;
    }
    shown += *c;
  }
  return shown;
}

std::string ui_accessible_text(const std::string& text) {
  return velmora::collapse_blanks(text);
}

void uiFreeText(char* text) {
  g_free(text);
}

void uiControlDestroy(uiControl* c) {
  if (c == nullptr) return;
  // A parent owns its children and would delete this one a second time.
  if (c->parent != nullptr) {
    g_warning("uiControlDestroy: the control still has a parent");
    return;
  }
  delete c;
}

std::uintptr_t uiControlHandle(uiControl* c) {
  return reinterpret_cast<std::uintptr_t>(c->widget());
}

uiControl* uiControlParent(uiControl* c) {
  return c->parent;
}

int uiControlVisible(uiControl* c) {
  return gtk_widget_get_visible(c->widget()) ? 1 : 0;
}

void uiControlShow(uiControl* c) {
  if (GTK_IS_WINDOW(c->widget())) {
    gtk_window_present(GTK_WINDOW(c->widget()));
  } else {
    gtk_widget_show(c->widget());
  }
}

void uiControlHide(uiControl* c) {
  gtk_widget_hide(c->widget());
}

bool uiControl::enabled() const {
  return gtk_widget_get_sensitive(widget()) != FALSE;
}

void uiControl::apply_enabled(bool enabled) {
  gtk_widget_set_sensitive(widget(), enabled ? TRUE : FALSE);
}

void uiControl::set_enabled(bool enabled) {
  GtkWidget* focus = focus_widget();
  if (!enabled) {
    // Tested before apply_enabled, which can make GTK drop the focus. Disabling twice keeps the
    // mark, since the second call does not clear it.
    if (this->enabled() && gtk_widget_is_focus(focus)) refocus_on_enable_ = true;
    apply_enabled(false);
    return;
  }
  apply_enabled(true);
  if (!refocus_on_enable_) return;
  refocus_on_enable_ = false;
  GtkWidget* toplevel = gtk_widget_get_toplevel(focus);
  // Only when nothing took the focus meanwhile: the user may have moved on.
  if (GTK_IS_WINDOW(toplevel) && gtk_window_get_focus(GTK_WINDOW(toplevel)) == nullptr) {
    gtk_widget_grab_focus(focus);
  }
}

int uiControlEnabled(uiControl* c) {
  return c->enabled() ? 1 : 0;
}

void uiControlEnable(uiControl* c) {
  c->set_enabled(true);
}

void uiControlDisable(uiControl* c) {
  c->set_enabled(false);
}

void uiControlSetAccessibleName(uiControl* c, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(c->focus_widget()), name);
}

void uiControlSetAccessibleDescription(uiControl* c, const char* description) {
  AtkObject* accessible = gtk_widget_get_accessible(c->focus_widget());
  // Setting an equal text again would still send out a change notice.
  if (g_strcmp0(atk_object_get_description(accessible), description) != 0) {
    atk_object_set_description(accessible, description);
  }
}
