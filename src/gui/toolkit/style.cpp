// The toolkit's few style rules: how a control that is not available yet
// looks while it stays reachable, legibly (at least 4.5:1 against the
// background in the usual light and dark themes, where GTK's greyed text is
// about 3:1).
#include "gui/toolkit/control.h"

namespace {

constexpr char kStyle[] =
    "button.velmora-unavailable, button.velmora-unavailable:hover {"
    "  background-image: none;"
    "  box-shadow: none;"
    "}"
    "button.velmora-unavailable label {"
    "  color: mix(@theme_fg_color, @theme_bg_color, 0.25);"
    "}";

}  // namespace

void ui_install_style() {
  static bool installed = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (installed || screen == nullptr) return;
  installed = true;
  velmora::GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
