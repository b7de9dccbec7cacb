// What a window of ours looks like from outside: its title, default size,
// whether it has a menu bar and whether its content has a margin.
#pragma once

#include <gtk/gtk.h>

#include <ostream>
#include <string>

#include "gui/toolkit/ui.h"

namespace velmora::testing {

struct WindowFrame {
  std::string title;
  int width = 0;
  int height = 0;
  bool menu_bar = false;
  bool margined = false;

  bool operator==(const WindowFrame&) const = default;
};

inline void PrintTo(const WindowFrame& f, std::ostream* out) {
  *out << "{\"" << f.title << "\", " << f.width << "x" << f.height
       << (f.menu_bar ? ", menu bar" : ", no menu bar") << (f.margined ? ", margined}" : "}");
}

inline bool has_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return true;
  bool found = false;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr && !found; c = c->next) {
      found = has_menu_bar(GTK_WIDGET(c->data));
    }
    g_list_free(children);
  }
  return found;
}

inline WindowFrame frame_of(uiWindow* window) {
  GtkWindow* gtk_window = GTK_WINDOW(uiControlHandle(uiControl(window)));
  WindowFrame frame;
  const char* title = gtk_window_get_title(gtk_window);
  frame.title = title != nullptr ? title : "";
  gtk_window_get_default_size(gtk_window, &frame.width, &frame.height);
  frame.menu_bar = has_menu_bar(GTK_WIDGET(gtk_window));
  frame.margined = uiWindowMargined(window) != 0;
  return frame;
}

}  // namespace velmora::testing
