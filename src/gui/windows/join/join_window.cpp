#include "gui/windows/join/join_window.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/base/i18n.h"
#include "gui/windows/window_process.h"

namespace velmora {
namespace join {
namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 100;
constexpr int kTimerMilliseconds = 250;

Controls window_controls;

// The line under the entry, and the description screen readers give the
// entry and Join: how far the ID is, or that Join is possible.
void show_join_hint(std::size_t digits) {
  const Controls& c = window_controls;
  if (c.hint_label == nullptr) return;
  const std::string hint = join_hint_text(digits);
  uiLabelSetText(c.hint_label, hint.c_str());
  if (c.network_id_input != nullptr) {
    uiControlSetAccessibleDescription(uiControl(c.network_id_input), hint.c_str());
  }
  if (c.ok_button != nullptr) {
    uiControlSetAccessibleDescription(uiControl(c.ok_button), hint.c_str());
  }
}

}  // namespace

const Controls& controls() {
  return window_controls;
}

void build_window() {
  // TRANSLATORS: the Join window's title; Carnelux is a name, keep it.
  uiWindow* window = uiNewWindow(_("Join Carnelux Network"), kWidth, kHeight, 1);
  uiWindowSetMargined(window, 1);
  uiWindowOnClosing(window, on_window_close, nullptr);
  uiWindowSetCloseOnEscape(window, 1);
  uiWindowSetDialog(window);

  uiBox* column = uiNewVerticalBox();
  uiBoxSetPadded(column, 1);

  // TRANSLATORS: "_" marks the access key (Alt and that letter) of the entry.
  uiLabel* prompt = uiNewMnemonicLabel(_("Enter 16-digit Network _ID to Join:"));
  uiBoxAppend(column, uiControl(prompt), 0);

  uiEntry* input = uiNewEntry();
  uiEntrySetReadOnly(input, 0);
  uiEntryOnChanged(input, on_network_id_input_changed, nullptr);
  uiEntryOnActivated(input, on_network_id_input_activated, nullptr);
  uiLabelSetFor(prompt, uiControl(input));
  uiBoxAppend(column, uiControl(input), 0);

  // Why Join is not possible yet, under the entry and to screen readers.
  uiLabel* hint = uiNewLabel("");
  uiLabelSetWrap(hint, 1);
  uiBoxAppend(column, uiControl(hint), 0);

  uiBox* buttons = uiNewHorizontalBox();
  uiBoxSetPadded(buttons, 1);
  uiBoxAppend(buttons, uiControl(uiNewHorizontalBox()), 1);  // pushes the buttons right
  // TRANSLATORS: a button; keep the space on each side; "_" marks the
  // access key (Alt and that letter).
  uiButton* cancel = uiNewButton(_(" _Cancel "));
  uiButtonOnClicked(cancel, on_cancel_button_clicked, nullptr);
  uiBoxAppend(buttons, uiControl(cancel), 0);
  // TRANSLATORS: a button that joins the network; keep the space on each
  // side; "_" marks the access key (Alt and that letter).
  uiButton* ok = uiNewButton(_(" _Join "));
  uiButtonOnClicked(ok, on_ok_button_clicked, nullptr);
  // Disabled until the ID is complete, and still reached by Tab, where a
  // screen reader tells why.
  uiButtonSetReachableWhenDisabled(ok, 1);
  uiControlDisable(uiControl(ok));
  uiBoxAppend(buttons, uiControl(ok), 0);
  uiBoxAppend(column, uiControl(buttons), 0);

  uiWindowSetChild(window, uiControl(column));
  window_controls = {window, input, ok, hint};
  show_join_hint(0);
}

void destroy_window() {
  uiWindow* window = window_controls.main_window;
  window_controls = {};
  uiControlDestroy(uiControl(window));
}

EnteredNetworkId get_network_id_entered() {
  if (window_controls.network_id_input == nullptr) return {};
  const uiTextPtr text(uiEntryText(window_controls.network_id_input));
  return network_id_entered_from(text.get());
}

void on_network_id_input_changed(uiEntry* /*entry*/, void* /*data*/) {
  if (window_controls.network_id_input == nullptr) return;
  const EnteredNetworkId entered = get_network_id_entered();
  if (window_controls.ok_button != nullptr) {
    if (is_complete_network_id(entered.normalised)) {
      uiControlEnable(uiControl(window_controls.ok_button));
    } else {
      uiControlDisable(uiControl(window_controls.ok_button));
    }
  }
  // Setting the text from here does not run this handler again.
  if (entered.normalised != entered.typed) {
    uiEntrySetText(window_controls.network_id_input, entered.normalised.c_str());
  }
  show_join_hint(entered.normalised.size());
}

void on_ok_button_clicked(uiButton* /*button*/, void* /*data*/) {
  const EnteredNetworkId entered = get_network_id_entered();
  if (!is_complete_network_id(entered.normalised)) return;
  const std::string line = join_answer_line(entered.normalised);
  // The tray reads a pipe: the line must be out before the process ends.
  std::fwrite(line.data(), 1, line.size(), stdout);
  window::end_process(0);
}

void on_network_id_input_activated(uiEntry* /*entry*/, void* /*data*/) {
  uiButton* join = window_controls.ok_button;
  if (join != nullptr && uiControlEnabled(uiControl(join)) != 0)
    on_ok_button_clicked(join, nullptr);
}

void on_cancel_button_clicked(uiButton* button, void* data) {
  window::end_on_click(button, data);
}

int on_window_close(uiWindow* window, void* data) {
  return window::end_on_close(window, data);
}

int on_should_quit(void* data) {
  return window::end_on_should_quit(data);
}

int on_timer(void* /*data*/) {
  return 1;
}

}  // namespace join

int run_join_window() {
  uiInitOptions options{};
  if (const char* error = uiInit(&options); error != nullptr) {
    // No answer on the way out: the tray then queues nothing.
    uiFreeInitError(error);
    return 1;
  }
  uiOnShouldQuit(join::on_should_quit, nullptr);
  join::build_window();
  uiTimer(join::kTimerMilliseconds, join::on_timer, nullptr);
  uiControlShow(uiControl(join::controls().main_window));
  uiMain();
  uiUninit();
  return 0;
}

}  // namespace velmora
