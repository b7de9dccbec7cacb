// Support for the in-process GUI tests: the toolkit is initialised once per
// binary (gui_main_test.cpp), and these helpers drive the real GTK widgets
// behind the toolkit's handles as a user's edits would.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/toolkit/ui.h"

namespace velmora::testing {

// The GTK widget behind a toolkit handle.
template <class Handle>
GtkWidget* widget_of(Handle* handle) {
  return reinterpret_cast<GtkWidget*>(uiControlHandle(uiControl(handle)));
}

// Runs the main loop until nothing is pending.
void pump_events();

// Runs the main loop until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Types `text` into the entry at its cursor, one character at a time, the
// way GTK enters keyboard input (insert at the cursor, then move it on).
void type_into(GtkWidget* entry, std::string_view text);

// Inserts `text` at the cursor in one edit, as a paste does.
void paste_into(GtkWidget* entry, std::string_view text);

// Deletes the character before the cursor, as Backspace does.
void backspace_in(GtkWidget* entry);

// The widgets of type `type` below `root`, in depth-first order.
std::vector<GtkWidget*> descendants_of_type(GtkWidget* root, GType type);

std::string accessible_name(GtkWidget* widget);

// Owner of a text returned by the toolkit, as std::string.
std::string take_text(char* text);

// The contrast of two colours as WCAG defines it (1 to 21).
double contrast(const GdkRGBA& a, const GdkRGBA& b);
// The colour of a widget's text and of its background, as drawn now.
GdkRGBA text_colour(GtkWidget* widget);
GdkRGBA background_colour(GtkWidget* widget);

}  // namespace velmora::testing
