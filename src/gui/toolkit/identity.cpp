// The windows' identity for the desktop: WM_CLASS and the default icon.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <string>

#include "core/base/glib_ptr.h"
#include "gui/toolkit/control.h"

namespace {

std::string& program_class() {
  static std::string value;
  return value;
}

}  // namespace

void ui_apply_program_class() {
  // gtk_init sets the class from the program name, capitalised; ours goes
  // in afterwards, before GDK names a new toplevel's WM_CLASS after it.
  if (!program_class().empty()) gdk_set_program_class(program_class().c_str());
}

void uiSetApplicationIdentity(const char* wm_class, const void* icon_png, std::size_t size) {
  g_set_prgname(wm_class);
  program_class() = wm_class;

  velmora::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  const bool decoded =
      gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(icon_png), size, nullptr);
  // Closed in every case: a loader dropped while open complains.
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !decoded) return;
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (icon != nullptr) gtk_window_set_default_icon(icon);
}
