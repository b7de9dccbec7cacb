// Entry point of the GUI tests: GTK is initialised once, through the
// toolkit, before any test runs; the helpers of gui_support.h live here too
// (the build takes only *_test.cpp files from this folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gui_support.h"

namespace velmora::testing {

namespace {

// Undoes the sRGB gamma of each channel, then weighs the three by how bright they look. The
// weights add up to 1, so white gives 1 and black 0. Alpha is ignored: a transparent colour counts
// as if it were opaque.
double relative_luminance(const GdkRGBA& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

}  // namespace

double contrast(const GdkRGBA& a, const GdkRGBA& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  // The lighter colour goes on top whichever argument holds it, so the result is at least 1. Black
  // on white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

GdkRGBA text_colour(GtkWidget* widget) {
  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &colour);
  return colour;
}

GdkRGBA background_colour(GtkWidget* widget) {
  GdkRGBA colour;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_background_color(gtk_widget_get_style_context(widget),
                                         gtk_widget_get_state_flags(widget), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return colour;
}

void pump_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Blocking would miss the deadline when nothing arrives; poll instead.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  // Asked once more, so a condition met by the last iteration counts even if the deadline has
  // passed. `done` therefore runs several times and must bear it.
  return done();
}

void type_into(GtkWidget* entry, std::string_view text) {
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    // GLib returns null when no further character starts before `end`, as at the "b" of "ab"; the
    // rest of the text is then the last piece.
    if (next == nullptr) next = end;
    paste_into(entry, std::string_view(p, static_cast<std::size_t>(next - p)));
    p = next;
  }
}

void paste_into(GtkWidget* entry, std::string_view text) {
  GtkEditable* editable = GTK_EDITABLE(entry);
  gint position = gtk_editable_get_position(editable);
  // The length is in bytes, as a string_view need not end in a null, while `position` counts
  // characters and is moved past the inserted text.
  gtk_editable_insert_text(editable, text.data(), static_cast<gint>(text.size()), &position);
  gtk_editable_set_position(editable, position);
}

void backspace_in(GtkWidget* entry) {
  GtkEditable* editable = GTK_EDITABLE(entry);
  const gint position = gtk_editable_get_position(editable);
  if (position > 0) gtk_editable_delete_text(editable, position - 1, position);
}

// `root` itself is included when it matches, and so are subtypes of `type`. The pointers are
// borrowed: they hold only while the widgets live.
std::vector<GtkWidget*> descendants_of_type(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) found.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* l = children; l != nullptr; l = l->next) visit(GTK_WIDGET(l->data));
      g_list_free(children);
    }
  };
  visit(root);
  return found;
}

std::string accessible_name(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name != nullptr ? name : "";
}

std::string take_text(char* text) {
  // Takes ownership at once; the returned string is copied before `owner` is destroyed. Null gives
  // an empty string.
  const uiTextPtr owner(text);
  return text != nullptr ? std::string(text) : std::string();
}

namespace {

class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    uiInitOptions options{};
    const char* error = uiInit(&options);
    if (error != nullptr) {
      // Copied first, because the next line frees the toolkit's text. The fatal failure below
      // keeps googletest from running the tests.
      const std::string message = error;
      uiFreeInitError(error);
      FAIL() << "the toolkit cannot start (run under tests/system/with-desktop): " << message;
    }
  }
};

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A forked child would share the parent's X connection; a child that
  // starts afresh opens its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::AddGlobalTestEnvironment(new velmora::testing::ToolkitEnvironment);
  return RUN_ALL_TESTS();
}
