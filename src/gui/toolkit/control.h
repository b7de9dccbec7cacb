// Inside of the toolkit: the control every handle is, the ownership of its
// GTK widget and of its children, and the signal connections, each run
// through the one rule for C callbacks.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"
#include "gui/toolkit/ui.h"
#include "gui/toolkit/window_identity.h"

// The handle casts are for callers; here the real class hierarchy is known.
#undef uiControl
#undef uiWindow
#undef uiBox
#undef uiLabel
#undef uiEntry
#undef uiMultilineEntry
#undef uiButton
#undef uiCombobox

namespace velmora::ui {

using velmora::GObjectPtr;

// Where GTK or GLib calls into the toolkit (a signal, a timer, an idle
// call): nothing may unwind through their C frames, so the body runs
// through at_c_edge. A handler of the window code that fails is reported
// on standard error and the window goes on, as if the event had not been.
using velmora::at_c_edge;

// Blocks one signal handler for its lifetime: code that sets a value must
// not run the handler meant for the user's edits.
class SignalBlock {
 public:
  SignalBlock(gpointer instance, gulong handler) : instance_(instance), handler_(handler) {
    g_signal_handler_block(instance_, handler_);
  }
  ~SignalBlock() { g_signal_handler_unblock(instance_, handler_); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  gpointer instance_;
  gulong handler_;
};

// A callback of the window code with its data pointer; empty until set.
// Run from a signal of the control's widget: `where` names it for the line
// a failure leaves on standard error.
template <class Handle>
struct Handler {
  void (*fn)(Handle*, void*) = nullptr;
  void* data = nullptr;
  void run(const char* where, Handle* handle) const {
    if (fn != nullptr) at_c_edge(where, [&] { fn(handle, data); });
  }
};

}  // namespace velmora::ui

struct uiControl {
  // Takes its own reference to `widget` (sinking a floating one) and shows
  // it: controls are visible unless hidden, windows until shown are not.
  explicit uiControl(GtkWidget* widget);
  virtual ~uiControl();
  uiControl(const uiControl&) = delete;
  uiControl& operator=(const uiControl&) = delete;

  GtkWidget* widget() const { return widget_.get(); }
  // The widget that takes focus and carries the accessible name; differs
  // from widget() where the control wraps its widget (a scrolled text view).
  virtual GtkWidget* focus_widget() const { return widget(); }

  // Whether the user can use the control, and making it so. A control that
  // had the focus when it was disabled takes it back when it is enabled
  // again, unless the focus went elsewhere meanwhile (GTK drops the focus
  // of a widget made insensitive, and what the user types next would go
  // nowhere).
  virtual bool enabled() const;
  void set_enabled(bool enabled);
  // The sensitivity itself; a control may keep its focusability instead.
  virtual void apply_enabled(bool enabled);

  uiControl* parent = nullptr;

 protected:
  // Connects `callback` with this control as its data; disconnected when
  // the control goes away, so no handler ever sees a dead control.
  gulong connect(gpointer instance, const char* signal, GCallback callback);
  void disconnect_all();

 private:
  bool refocus_on_enable_ = false;
  velmora::ui::GObjectPtr<GtkWidget> widget_;
  std::vector<std::pair<velmora::ui::GObjectPtr<GObject>, gulong>> connections_;
};

// A control's text as a new copy for the caller (released by uiFreeText).
char* ui_copy_text(const char* text);

// A mnemonic text ("_" marks the access key, "__" is a literal "_") as it
// shows, without the marks.
std::string ui_strip_mnemonic(const char* text);
// A shown text as screen readers should say it: without the spaces and tabs
// that pad or line it up (runs of them become one space, none at the ends).
std::string ui_accessible_text(const std::string& text);

// Installs the toolkit's style rules on the default screen, once.
void ui_install_style();
