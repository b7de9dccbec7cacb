#include "gui/windows/about/about_window.h"

#include <cstdio>

#include "core/base/i18n.h"
#include "gui/windows/about/about_text.h"
#include "gui/windows/window_process.h"

namespace velmora {
namespace about {
namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 250;

}  // namespace

Controls build_window(const std::string& version) {
  // Every way out is a window's silent, successful end.
  const char* title = _("About Velmora UI");
  uiWindow* window = uiNewWindow(title, kWidth, kHeight, 0);
  uiWindowSetMargined(window, 0);
  uiWindowOnClosing(window, window::end_on_close, nullptr);
  uiWindowSetCloseOnEscape(window, 1);
  uiWindowSetDialog(window);

  uiBox* column = uiNewVerticalBox();
  uiBoxSetPadded(column, 0);

  uiMultilineEntry* text = uiNewMultilineEntry();
  uiMultilineEntrySetText(text, about_text(version).c_str());
  uiMultilineEntrySetReadOnly(text, 1);
  // Read from the top, not from the last line.
  uiMultilineEntryPlaceCaretAtStart(text);
  uiControlSetAccessibleName(uiControl(text), title);
  uiBoxAppend(column, uiControl(text), 1);

  // TRANSLATORS: the button that closes the window; keep the space on each
  // side; "_" marks the access key (Alt and that letter).
  uiButton* ok = uiNewButton(_(" _Ok "));
  uiButtonOnClicked(ok, window::end_on_click, nullptr);
  uiBoxAppend(column, uiControl(ok), 0);

  uiWindowSetChild(window, uiControl(column));
  return {window, text, ok};
}

}  // namespace about

int run_about_window(const std::string& version) {
  uiInitOptions options{};
  if (const char* error = uiInit(&options); error != nullptr) {
    std::printf("libui init error: %s\n", error);
    std::fflush(stdout);
    // The message belongs to the toolkit and is released only after it has been printed.
    uiFreeInitError(error);
    return 1;
  }
  // Set before uiMain, so a quit request arriving in the loop already finds its handler.
  uiOnShouldQuit(window::end_on_should_quit, nullptr);
  const about::Controls controls = about::build_window(version);
  uiControlShow(uiControl(controls.window));
  uiMain();
  uiUninit();
  return 0;
}

}  // namespace velmora
