// The windows' identity for the desktop: WM_CLASS, the Wayland app_id and
// the default icon.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

#include "core/base/glib_ptr.h"
#include "gui/toolkit/control.h"

namespace {

std::string& application_id() {
  static std::string value;
  return value;
}

#ifdef GDK_WINDOWING_WAYLAND
// GDK gives a toplevel the program's name as its app_id when it maps the
// window, and takes another one only from then on: set right after, before
// the window's first frame reaches the compositor.
void set_wayland_app_id(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window != nullptr && GDK_IS_WAYLAND_WINDOW(window)) {
    gdk_wayland_window_set_application_id(window, application_id().c_str());
  }
}
#endif

}  // namespace

void ui_apply_window_identity(GtkWindow* window) {
  if (application_id().empty()) return;
  const char* id = application_id().c_str();
  // Both parts of WM_CLASS, which GTK otherwise derives from the program's
  // name; the name itself stays (the accessibility tree shows it).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(window, id, id);
  G_GNUC_END_IGNORE_DEPRECATIONS
#ifdef GDK_WINDOWING_WAYLAND
  g_signal_connect(window, "map", G_CALLBACK(set_wayland_app_id), nullptr);
#endif
}

void uiSetApplicationIdentity(const char* program_name, const char* app_id, const void* icon_png,
                              std::size_t size) {
  g_set_prgname(program_name);
  application_id() = app_id;

  velmora::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  const bool decoded =
      gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(icon_png), size, nullptr);
  // Closed in every case: a loader dropped while open complains.
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !decoded) return;
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (icon != nullptr) gtk_window_set_default_icon(icon);
}
