/*
 * Implements the base that the toolkit's controls share, and the plain functions that act on any
 * control. A control holds a reference to its widget and a list of the signal connections it made,
 * which its destructor drops before the widget is released. Apart from uiControlDestroy(), the
 * functions taking a control expect a non-null one.
 */
#include "gui/toolkit/control.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::ui {

// _Exit() runs no destructors or exit handlers, so buffered output is flushed first.
void report_fatal_handler_exception() noexcept {
  std::fputs("FATAL: unexpected exception in a window handler\n", stderr);
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace velmora::ui

uiControl::uiControl(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {
  if (!GTK_IS_WINDOW(widget)) gtk_widget_show(widget);
}

uiControl::~uiControl() {
  disconnect_all();
}

gulong uiControl::connect(gpointer instance, const char* signal, GCallback callback) {
  const gulong id = g_signal_connect(instance, signal, callback, this);
  // The extra reference keeps the instance's memory valid for disconnect_all(), even if GTK has
  // destroyed the widget by then.
  connections_.emplace_back(velmora::ui::GObjectPtr<GObject>(G_OBJECT(g_object_ref(instance))), id);
  return id;
}

void uiControl::disconnect_all() {
  // Destroying a widget already drops its handlers.
  for (auto& [instance, id] : connections_) {
    // GLib warns when asked to disconnect an id that is already gone.
    if (g_signal_handler_is_connected(instance.get(), id)) {
      g_signal_handler_disconnect(instance.get(), id);
    }
  }
  connections_.clear();
}

char* ui_copy_text(const char* text) {
  return g_strdup(text != nullptr ? text : "");
}

void uiFreeText(char* text) {
  g_free(text);
}

void uiControlDestroy(uiControl* c) {
  if (c == nullptr) return;
  // A box owns its children through unique_ptr, so deleting one here would have it deleted twice.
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

int uiControlEnabled(uiControl* c) {
  // Reads the control's own flag: inside a disabled parent it can still return 1.
  return gtk_widget_get_sensitive(c->widget()) ? 1 : 0;
}

void uiControlEnable(uiControl* c) {
  gtk_widget_set_sensitive(c->widget(), TRUE);
}

void uiControlDisable(uiControl* c) {
  gtk_widget_set_sensitive(c->widget(), FALSE);
}

void uiControlSetAccessibleName(uiControl* c, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(c->focus_widget()), name);
}
