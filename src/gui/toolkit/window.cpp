// Top-level windows: title, size, margin, the single child, closing.
#include "gui/toolkit/control.h"

namespace {

// The margin of a margined window, in pixels.
constexpr int kWindowMargin = 12;

}  // namespace

struct uiWindow : uiControl {
  uiWindow(const char* title, int width, int height, bool has_menubar)
      : uiControl(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
        layout(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))),
        child_holder(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))) {
    GtkWindow* window = GTK_WINDOW(widget());
    gtk_window_set_title(window, title);
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
    gtk_container_add(GTK_CONTAINER(window), layout.get());
    if (has_menubar) {
      // No menus are ever defined: the bar stays empty, as the flag asks.
      menubar.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
      gtk_box_pack_start(GTK_BOX(layout.get()), menubar.get(), FALSE, FALSE, 0);
      gtk_widget_show(menubar.get());
    }
    gtk_box_pack_start(GTK_BOX(layout.get()), child_holder.get(), TRUE, TRUE, 0);
    gtk_widget_show(child_holder.get());
    // Takes no room; see uiWindowAnnounce.
    announcer.reset(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    atk_object_set_role(gtk_widget_get_accessible(announcer.get()), ATK_ROLE_NOTIFICATION);
    gtk_box_pack_end(GTK_BOX(layout.get()), announcer.get(), FALSE, FALSE, 0);
    gtk_widget_show(layout.get());
    connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
              return static_cast<uiWindow*>(self)->on_delete();
            }));
    // A window destroyed from outside (not through the window manager's
    // close request) is a close too; GTK destroys the widget if we do not.
    // Connected before GTK's own handler runs, so Escape is seen even when a
    // text view has the focus.
    connect(window, "key-press-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) {
              auto* w = static_cast<uiWindow*>(self);
              if (!w->close_on_escape || event->keyval != GDK_KEY_Escape) return FALSE;
              return w->on_delete();
            }));
    connect(window, "destroy-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
              return static_cast<uiWindow*>(self)->on_destroyed_from_outside();
            }));
  }

  ~uiWindow() override {
    disconnect_all();
    gtk_widget_destroy(widget());
  }

  gboolean on_delete() {
    // The window stays unless the handler agrees to close it.
    if (closing_fn == nullptr) return TRUE;
    // A handler that failed did not agree: the window stays.
    const int close = velmora::ui::at_c_edge("a window's close request", 0,
                                             [&] { return closing_fn(this, closing_data); });
    if (close != 0) delete this;
    return TRUE;
  }

  gboolean on_destroyed_from_outside() {
    if (closing_fn == nullptr) return FALSE;
    const int close = velmora::ui::at_c_edge("a window destroyed from outside", 0,
                                             [&] { return closing_fn(this, closing_data); });
    if (close == 0) return FALSE;
    delete this;
    return TRUE;
  }

  velmora::ui::GObjectPtr<GtkWidget> layout;
  velmora::ui::GObjectPtr<GtkWidget> child_holder;
  velmora::ui::GObjectPtr<GtkWidget> menubar;
  velmora::ui::GObjectPtr<GtkWidget> announcer;
  std::unique_ptr<uiControl> child;
  bool margined = false;
  bool close_on_escape = false;
  int (*closing_fn)(uiWindow*, void*) = nullptr;
  void* closing_data = nullptr;
};

void uiWindowSetCloseOnEscape(uiWindow* w, int close) {
  w->close_on_escape = close != 0;
}

uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar) {
  auto* window = new uiWindow(title, width, height, hasMenubar != 0);
  ui_apply_window_identity(GTK_WINDOW(window->widget()));
  return window;
}

char* uiWindowTitle(uiWindow* w) {
  return ui_copy_text(gtk_window_get_title(GTK_WINDOW(w->widget())));
}

void uiWindowSetTitle(uiWindow* w, const char* title) {
  gtk_window_set_title(GTK_WINDOW(w->widget()), title);
}

void uiWindowContentSize(uiWindow* w, int* width, int* height) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(w->child_holder.get(), &allocation);
  *width = allocation.width;
  *height = allocation.height;
}

int uiWindowMargined(uiWindow* w) {
  return w->margined ? 1 : 0;
}

void uiWindowSetMargined(uiWindow* w, int margined) {
  w->margined = margined != 0;
  gtk_container_set_border_width(GTK_CONTAINER(w->child_holder.get()),
                                 w->margined ? kWindowMargin : 0);
}

void uiWindowSetChild(uiWindow* w, uiControl* child) {
  if (w->child) {
    gtk_container_remove(GTK_CONTAINER(w->child_holder.get()), w->child->widget());
    w->child->parent = nullptr;
    w->child.release();  // back in the caller's hands, as with a fresh control
  }
  if (child == nullptr) return;
  child->parent = w;
  w->child.reset(child);
  gtk_box_pack_start(GTK_BOX(w->child_holder.get()), child->widget(), TRUE, TRUE, 0);
}

void uiWindowOnClosing(uiWindow* w, int (*f)(uiWindow* w, void* data), void* data) {
  w->closing_fn = f;
  w->closing_data = data;
}

void uiWindowSetDialog(uiWindow* w) {
  GtkWindow* window = GTK_WINDOW(w->widget());
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  atk_object_set_role(gtk_widget_get_accessible(w->widget()), ATK_ROLE_DIALOG);
}

int uiWindowFocused(uiWindow* w) {
  return gtk_window_is_active(GTK_WINDOW(w->widget())) ? 1 : 0;
}

void uiWindowAnnounce(uiWindow* w, const char* text) {
  // Screen readers speak a notification as it comes to be shown, wherever
  // the focus is, while a change in a control without the focus goes
  // unsaid. The announcer is an empty notification named by the text:
  // nothing is drawn.
  GtkWidget* announcer = w->announcer.get();
  gtk_widget_hide(announcer);
  atk_object_set_name(gtk_widget_get_accessible(announcer), text);
  gtk_widget_show(announcer);
}
