// The window toolkit: a small C-style layer over GTK 3 with exactly the
// operations the window processes use, under the toolkit's own names.
//
// Controls are opaque handles. Semantics the windows rely on:
// - setting an entry's text or a combo's selection from code does not run
//   its handler; user edits and user choices do;
// - clearing a combo may run its selection handler with nothing selected;
// - `uiInit` reports failure as an error text instead of ending the process;
// - a timer repeats while its callback returns non-zero;
// - labels show their text as is and never interpret markup.
// Every call is made on the main thread of the window process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct uiControl;
struct uiWindow;
struct uiBox;
struct uiLabel;
struct uiEntry;
struct uiMultilineEntry;
struct uiButton;
struct uiCombobox;

// Each specific handle is a control; the casts are checked in the
// implementation, which places the control at the start of every handle.
#define uiControl(this) (reinterpret_cast<uiControl*>(this))
#define uiWindow(this) (reinterpret_cast<uiWindow*>(this))
#define uiBox(this) (reinterpret_cast<uiBox*>(this))
#define uiLabel(this) (reinterpret_cast<uiLabel*>(this))
#define uiEntry(this) (reinterpret_cast<uiEntry*>(this))
#define uiMultilineEntry(this) (reinterpret_cast<uiMultilineEntry*>(this))
#define uiButton(this) (reinterpret_cast<uiButton*>(this))
#define uiCombobox(this) (reinterpret_cast<uiCombobox*>(this))

struct uiInitOptions {
  std::size_t Size;  // 0
};

// Null on success, else an error text to release with uiFreeInitError.
const char* uiInit(uiInitOptions* options);
void uiFreeInitError(const char* err);
void uiUninit();
void uiMain();
void uiQuit();
// Registers the handler asked whether the process may quit (a non-zero
// answer ends uiMain). uiRequestQuit asks it, as a Quit command would;
// without a handler it does nothing.
void uiOnShouldQuit(int (*f)(void* data), void* data);
void uiRequestQuit();
// Repeating timer: stays scheduled while `f` returns non-zero.
void uiTimer(int milliseconds, int (*f)(void* data), void* data);
void uiQueueMain(void (*f)(void* data), void* data);
// Releases a text returned by the toolkit (uiEntryText, …).
void uiFreeText(char* text);

// Every control. A control that had the focus when it was disabled takes
// it back when it is enabled again, unless the focus went elsewhere.
void uiControlDestroy(uiControl* c);           // a window or a control without parent
std::uintptr_t uiControlHandle(uiControl* c);  // the GtkWidget*
uiControl* uiControlParent(uiControl* c);
int uiControlVisible(uiControl* c);
void uiControlShow(uiControl* c);
void uiControlHide(uiControl* c);
int uiControlEnabled(uiControl* c);
void uiControlEnable(uiControl* c);
void uiControlDisable(uiControl* c);
// The name screen readers and AT-SPI tools announce for the control.
void uiControlSetAccessibleName(uiControl* c, const char* name);
// What screen readers say after the name and role (a hint, a state).
void uiControlSetAccessibleDescription(uiControl* c, const char* description);

// Windows. `hasMenubar` reserves a (here always empty) menu bar.
uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar);
char* uiWindowTitle(uiWindow* w);
void uiWindowSetTitle(uiWindow* w, const char* title);
void uiWindowContentSize(uiWindow* w, int* width, int* height);
int uiWindowMargined(uiWindow* w);
void uiWindowSetMargined(uiWindow* w, int margined);
void uiWindowSetChild(uiWindow* w, uiControl* child);
// Runs when the user asks to close the window; a non-zero answer destroys it.
void uiWindowOnClosing(uiWindow* w, int (*f)(uiWindow* w, void* data), void* data);
// With `close` non-zero, Escape anywhere in the window is a close request
// (the closing handler runs), as dialogs conventionally treat it.
void uiWindowSetCloseOnEscape(uiWindow* w, int close);
// Makes the window a dialog for the window manager and screen readers.
void uiWindowSetDialog(uiWindow* w);
// Whether the window is the active one (it has the keyboard focus).
int uiWindowFocused(uiWindow* w);
// Tells screen readers `text` at once, wherever the focus is in the window,
// without showing anything.
void uiWindowAnnounce(uiWindow* w, const char* text);

// Boxes stack their children in append order; stretchy children share the
// spare room; a padded box leaves space between its children.
uiBox* uiNewVerticalBox();
uiBox* uiNewHorizontalBox();
void uiBoxAppend(uiBox* b, uiControl* child, int stretchy);
int uiBoxNumChildren(uiBox* b);
int uiBoxPadded(uiBox* b);
void uiBoxSetPadded(uiBox* b, int padded);

// One-line text, never interpreted as markup.
uiLabel* uiNewLabel(const char* text);
// A label that names a control (uiLabelSetFor): "_" marks the letter that,
// with Alt, moves the focus to that control ("__" is a literal "_"); the
// label shows, and uiLabelText returns, the text without the marks.
uiLabel* uiNewMnemonicLabel(const char* text);
char* uiLabelText(uiLabel* l);
void uiLabelSetText(uiLabel* l, const char* text);
// Ties the label to the control it names, for screen readers; the label's
// text without its padding becomes the control's accessible name.
void uiLabelSetFor(uiLabel* l, uiControl* target);
// A text that may be long: wrapped at word boundaries (bounding the width
// the label asks for), or cut with "…" at its end. Screen readers get the
// whole text either way.
void uiLabelSetWrap(uiLabel* l, int wrap);
void uiLabelSetEllipsize(uiLabel* l, int ellipsize);

// One-line entry.
uiEntry* uiNewEntry();
char* uiEntryText(uiEntry* e);                      // a new copy
void uiEntrySetText(uiEntry* e, const char* text);  // does not run the handler
int uiEntryReadOnly(uiEntry* e);
void uiEntrySetReadOnly(uiEntry* e, int readonly);
void uiEntryOnChanged(uiEntry* e, void (*f)(uiEntry* e, void* data), void* data);
// Runs when the user presses Return in the entry.
void uiEntryOnActivated(uiEntry* e, void (*f)(uiEntry* e, void* data), void* data);

// Multi-line text area (wraps at word boundaries, scrolls vertically). Tab
// and Shift+Tab move the focus, never insert a tab character.
uiMultilineEntry* uiNewMultilineEntry();
char* uiMultilineEntryText(uiMultilineEntry* e);                      // a new copy
void uiMultilineEntrySetText(uiMultilineEntry* e, const char* text);  // no handler
void uiMultilineEntryAppend(uiMultilineEntry* e, const char* text);   // no handler
// Removes the first `characters` characters (Unicode code points); no handler.
void uiMultilineEntryRemoveLeading(uiMultilineEntry* e, std::size_t characters);
int uiMultilineEntryReadOnly(uiMultilineEntry* e);
void uiMultilineEntrySetReadOnly(uiMultilineEntry* e, int readonly);
void uiMultilineEntryOnChanged(uiMultilineEntry* e, void (*f)(uiMultilineEntry* e, void* data),
                               void* data);
// Runs when the user presses Ctrl+Enter in the area (Enter alone adds a
// line break).
void uiMultilineEntryOnSubmit(uiMultilineEntry* e, void (*f)(uiMultilineEntry* e, void* data),
                              void* data);
// Puts the caret before the first character, where reading starts.
void uiMultilineEntryPlaceCaretAtStart(uiMultilineEntry* e);

// Push button. The text is mnemonic: "_" marks the access key ("__" is a
// literal "_"); uiButtonText returns it without the marks, and screen
// readers get it without the marks and without its padding spaces.
uiButton* uiNewButton(const char* text);
char* uiButtonText(uiButton* b);
void uiButtonSetText(uiButton* b, const char* text);
void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data);
// With `reachable` non-zero, a disabled button stays in the focus order:
// it looks unavailable, screen readers report it as not enabled, and a
// click does nothing; uiControlEnabled still reports it disabled.
void uiButtonSetReachableWhenDisabled(uiButton* b, int reachable);

// Drop-down list; the selection is a 0-based index, -1 for none.
uiCombobox* uiNewCombobox();
void uiComboboxAppend(uiCombobox* c, const char* text);
int uiComboboxNumItems(uiCombobox* c);
void uiComboboxClear(uiCombobox* c);  // may run the handler with -1 selected
int uiComboboxSelected(uiCombobox* c);
void uiComboboxSetSelected(uiCombobox* c, int index);  // does not run the handler
void uiComboboxOnSelected(uiCombobox* c, void (*f)(uiCombobox* c, void* data), void* data);

// How the desktop knows the windows, set before the first window is made:
// the program's name (g_get_prgname, the application's name in the
// accessibility tree), the id of the desktop entry that both parts of the
// windows' WM_CLASS (X11) and their app_id (Wayland) carry, so that docks,
// title bars and window switchers show the entry's icon, and the icon every
// window carries (_NET_WM_ICON), given as PNG bytes. An image that cannot be
// decoded leaves the windows without one.
void uiSetApplicationIdentity(const char* program_name, const char* app_id, const void* icon_png,
                              std::size_t size);

// Owner of a text returned by the toolkit.
struct uiTextDeleter {
  void operator()(char* text) const { uiFreeText(text); }
};
using uiTextPtr = std::unique_ptr<char, uiTextDeleter>;
