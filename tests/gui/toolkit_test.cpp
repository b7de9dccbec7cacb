// The toolkit layer's semantics the windows rely on, on real GTK widgets.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_support.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace velmora::testing {
namespace {

// Ends a control through uiControlDestroy instead of delete, so an owned control is also destroyed
// when a failed ASSERT returns from the test early.
struct ControlDeleter {
  void operator()(uiControl* c) const { uiControlDestroy(c); }
};
// Whatever the handle's type, the owner is a pointer to uiControl; the typed handle stays usable
// beside it while the owner lives. The tests own only a control that has no parent: children go
// with the box or window that holds them.
template <class Handle>
auto own(Handle* handle) {
  return std::unique_ptr<uiControl, ControlDeleter>(uiControl(handle));
}

TEST(ToolkitEntry, TextSetFromCodeDoesNotRunTheHandlerButUserEditsDo) {
  uiEntry* entry = uiNewEntry();
  const auto owner = own(entry);
  std::vector<std::string> seen;
  // The toolkit takes a plain function and a data pointer, so the lambda captures nothing and
  // reaches the test's vector through data.
  uiEntryOnChanged(
      entry,
      [](uiEntry* e, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(take_text(uiEntryText(e)));
      },
      &seen);

  uiEntrySetText(entry, "from code");
  // Events are run before the check so that a change reported later, from the loop, would be
  // caught as well as one reported at once.
  pump_events();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(take_text(uiEntryText(entry)), "from code");

  // Position -1 is the end of the text; the paste then gives "from code!" and not "!from code".
  gtk_editable_set_position(GTK_EDITABLE(widget_of(entry)), -1);
  paste_into(widget_of(entry), "!");
  // The whole vector is compared, so one paste must mean exactly one call, made when the new text
  // is already in place.
  EXPECT_EQ(seen, std::vector<std::string>{"from code!"});
  backspace_in(widget_of(entry));
  EXPECT_EQ(seen.back(), "from code");
}

TEST(ToolkitEntry, TextIsANewCopyAndReadOnlyBlocksEditing) {
  uiEntry* entry = uiNewEntry();
  const auto owner = own(entry);
  uiEntrySetText(entry, "abc");
  // Both texts are held at the same time on purpose: if the first were freed before the second
  // call, the allocator could hand out the same address again and the comparison would prove
  // nothing.
  char* first = uiEntryText(entry);
  char* second = uiEntryText(entry);
  EXPECT_NE(first, second);
  uiFreeText(first);
  uiFreeText(second);

  EXPECT_EQ(uiEntryReadOnly(entry), 0);
  uiEntrySetReadOnly(entry, 1);
  EXPECT_EQ(uiEntryReadOnly(entry), 1);
  // The toolkit's getter could merely repeat a stored flag, so GTK's own state is asked too.
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(widget_of(entry))));
}

TEST(ToolkitMultilineEntry, SettingAppendingAndRemovingFromCodeDoNotRunTheHandler) {
  uiMultilineEntry* entry = uiNewMultilineEntry();
  const auto owner = own(entry);
  int calls = 0;
  uiMultilineEntryOnChanged(
      entry, [](uiMultilineEntry*, void* data) { ++*static_cast<int*>(data); }, &calls);

  uiMultilineEntrySetText(entry, "line one\n");
  uiMultilineEntryAppend(entry, "line two");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(take_text(uiMultilineEntryText(entry)), "line one\nline two");

  // Leading characters are counted in code points; too many empties it.
  uiMultilineEntrySetText(entry, "\u05E9\u2068\u00FC\nrest");
  // The four code points are three letters or marks and the line break. In UTF-8 the first three
  // take 2, 3 and 2 bytes, so a count in bytes would stop inside the second character instead of
  // leaving "rest".
  uiMultilineEntryRemoveLeading(entry, 4);
  EXPECT_EQ(take_text(uiMultilineEntryText(entry)), "rest");
  uiMultilineEntryRemoveLeading(entry, 0);
  EXPECT_EQ(take_text(uiMultilineEntryText(entry)), "rest");
  uiMultilineEntryRemoveLeading(entry, 100);
  EXPECT_EQ(take_text(uiMultilineEntryText(entry)), "");
  // The entry is filled again after being emptied, and the count that follows covers the removals
  // above as well as these two calls.
  uiMultilineEntrySetText(entry, "line one\n");
  uiMultilineEntryAppend(entry, "line two");
  EXPECT_EQ(calls, 0);

  // The text view sits somewhere inside the control's widget, so it is searched for; at(0) throws
  // when there is none, which fails the test instead of reading past the end.
  GtkWidget* view = descendants_of_type(widget_of(entry), GTK_TYPE_TEXT_VIEW).at(0);
  // Writing into GTK's buffer bypasses the toolkit's own setters, so it stands for typing; one
  // insertion must give one call.
  gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "typed", -1);
  EXPECT_EQ(calls, 1);

  uiMultilineEntrySetReadOnly(entry, 1);
  EXPECT_EQ(uiMultilineEntryReadOnly(entry), 1);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
}

struct ComboRecord {
  std::vector<int> selections;  // what the handler saw, call by call
};

TEST(ToolkitCombobox, SelectingFromCodeIsSilentUserChoiceAndClearAreNot) {
  uiCombobox* combo = uiNewCombobox();
  const auto owner = own(combo);
  ComboRecord record;
  uiComboboxOnSelected(
      combo,
      [](uiCombobox* c, void* data) {
        // The selection is read inside the call, which shows that the combobox already reports the
        // new state when its handler runs.
        static_cast<ComboRecord*>(data)->selections.push_back(uiComboboxSelected(c));
      },
      &record);

  EXPECT_EQ(uiComboboxSelected(combo), -1);
  for (const char* item : {"first", "second", "third"}) uiComboboxAppend(combo, item);
  EXPECT_EQ(uiComboboxNumItems(combo), 3);
  // Appending items does not select the first one.
  EXPECT_EQ(uiComboboxSelected(combo), -1);

  uiComboboxSetSelected(combo, 1);
  EXPECT_EQ(uiComboboxSelected(combo), 1);
  EXPECT_TRUE(record.selections.empty());

  // A user's choice goes through GTK itself.
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget_of(combo)), 2);
  EXPECT_EQ(record.selections, std::vector<int>{2});

  uiComboboxClear(combo);
  EXPECT_EQ(uiComboboxNumItems(combo), 0);
  EXPECT_EQ(uiComboboxSelected(combo), -1);
  // Clearing ran the handler, which found nothing selected.
  EXPECT_EQ(record.selections, (std::vector<int>{2, -1}));

  // Indexes start over after a clear, so "again" is item 0.
  uiComboboxAppend(combo, "again");
  uiComboboxSetSelected(combo, 0);
  EXPECT_EQ(uiComboboxSelected(combo), 0);
  uiComboboxSetSelected(combo, -1);
  EXPECT_EQ(uiComboboxSelected(combo), -1);
  // The two entries are still the user's 2 and the clear's -1; neither selecting 0 nor deselecting
  // with -1 from code added one.
  EXPECT_EQ(record.selections.size(), 2U);
}

TEST(ToolkitLabel, NeverInterpretsMarkupOrMnemonics) {
  // Each part would betray an interpretation: the tags would vanish, "&amp;" would show as "&",
  // the underscore would become a mark, and the unclosed <i> makes the whole invalid as markup.
  const std::string text = "<b>bold</b> &amp; _under <i>x";
  uiLabel* label = uiNewLabel(text.c_str());
  const auto owner = own(label);
  GtkLabel* gtk_label = GTK_LABEL(widget_of(label));
  EXPECT_EQ(take_text(uiLabelText(label)), text);
  // The layout holds the text as drawn, which could differ from what the toolkit's getter returns.
  EXPECT_STREQ(pango_layout_get_text(gtk_label_get_layout(gtk_label)), text.c_str());

  // This text is valid markup and would be drawn as just "red" if the setter, unlike the
  // constructor, interpreted it.
  const std::string other = "<span foreground='red'>red</span>";
  uiLabelSetText(label, other.c_str());
  EXPECT_EQ(take_text(uiLabelText(label)), other);
  EXPECT_STREQ(pango_layout_get_text(gtk_label_get_layout(gtk_label)), other.c_str());
}

TEST(ToolkitLabel, NamesTheControlItIsFor) {
  uiBox* box = uiNewVerticalBox();
  const auto owner = own(box);
  uiLabel* label = uiNewLabel("Search:");
  uiEntry* entry = uiNewEntry();
  uiBoxAppend(box, uiControl(label), 0);
  uiBoxAppend(box, uiControl(entry), 0);
  uiLabelSetFor(label, uiControl(entry));
  EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(widget_of(label))), widget_of(entry));
  EXPECT_EQ(accessible_name(widget_of(entry)), "Search:");

  uiMultilineEntry* text = uiNewMultilineEntry();
  uiBoxAppend(box, uiControl(text), 1);
  uiControlSetAccessibleName(uiControl(text), "Conversation");
  // The name was given to the control as a whole but has to arrive at the inner text view, the
  // widget that holds the text.
  GtkWidget* view = descendants_of_type(widget_of(text), GTK_TYPE_TEXT_VIEW).at(0);
  EXPECT_EQ(accessible_name(view), "Conversation");
}

TEST(ToolkitBox, StacksChildrenInOrderWithStretchAndPadding) {
  uiBox* box = uiNewHorizontalBox();
  const auto owner = own(box);
  uiButton* fixed = uiNewButton("fixed");
  uiLabel* stretchy = uiNewLabel("stretchy");
  uiBoxAppend(box, uiControl(fixed), 0);
  uiBoxAppend(box, uiControl(stretchy), 1);
  EXPECT_EQ(uiBoxNumChildren(box), 2);
  EXPECT_EQ(uiControlParent(uiControl(fixed)), uiControl(box));

  // The list is a fresh one that the caller frees, while the widgets in it still belong to the
  // box; hence g_list_free alone, with nothing done to the elements.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget_of(box)));
  // This has to be an ASSERT, because the lines below follow children->next.
  ASSERT_EQ(g_list_length(children), 2U);
  EXPECT_EQ(children->data, widget_of(fixed));
  EXPECT_EQ(children->next->data, widget_of(stretchy));
  g_list_free(children);

  // Starting from TRUE makes the first query prove itself: it must write FALSE to pass. The second
  // then has to turn that FALSE back into TRUE.
  gboolean expand = TRUE;
  gtk_box_query_child_packing(GTK_BOX(widget_of(box)), widget_of(fixed), &expand, nullptr, nullptr,
                              nullptr);
  EXPECT_FALSE(expand);
  gtk_box_query_child_packing(GTK_BOX(widget_of(box)), widget_of(stretchy), &expand, nullptr,
                              nullptr, nullptr);
  EXPECT_TRUE(expand);

  EXPECT_EQ(uiBoxPadded(box), 0);
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(widget_of(box))), 0);
  uiBoxSetPadded(box, 1);
  EXPECT_EQ(uiBoxPadded(box), 1);
  EXPECT_GT(gtk_box_get_spacing(GTK_BOX(widget_of(box))), 0);
}

TEST(ToolkitControl, EnableDisableShowHide) {
  uiButton* button = uiNewButton(" Go ");
  const auto owner = own(button);
  EXPECT_EQ(take_text(uiButtonText(button)), " Go ");
  // The button's text keeps its padding, while the name for screen readers is trimmed: " Go "
  // becomes "Go".
  EXPECT_EQ(accessible_name(widget_of(button)), "Go");
  EXPECT_EQ(uiControlEnabled(uiControl(button)), 1);
  uiControlDisable(uiControl(button));
  EXPECT_EQ(uiControlEnabled(uiControl(button)), 0);
  EXPECT_FALSE(gtk_widget_get_sensitive(widget_of(button)));
  uiControlEnable(uiControl(button));
  EXPECT_TRUE(gtk_widget_get_sensitive(widget_of(button)));

  // The button is in no window here, so visible means its own show state and not that it can be
  // seen on the screen.
  EXPECT_EQ(uiControlVisible(uiControl(button)), 1);
  uiControlHide(uiControl(button));
  EXPECT_EQ(uiControlVisible(uiControl(button)), 0);
  uiControlShow(uiControl(button));
  EXPECT_EQ(uiControlVisible(uiControl(button)), 1);
}

TEST(ToolkitButton, ClickRunsTheHandler) {
  uiButton* button = uiNewButton("Send");
  const auto owner = own(button);
  int clicks = 0;
  uiButtonOnClicked(
      button, [](uiButton*, void* data) { ++*static_cast<int*>(data); }, &clicks);
  gtk_button_clicked(GTK_BUTTON(widget_of(button)));
  EXPECT_EQ(clicks, 1);
  uiControlDisable(uiControl(button));
  gtk_widget_activate(widget_of(button));  // an insensitive button cannot be activated
  EXPECT_EQ(clicks, 1);
}

// The handler returns answer: 0 keeps the window, 1 lets it close. destroyed is set by GTK's own
// signal, so it tells what really happened to the window, apart from what the handler said.
struct CloseRecord {
  int calls = 0;
  int answer = 0;
  bool destroyed = false;
};

TEST(ToolkitWindow, ClosingAsksTheHandlerWhichDecides) {
  // This window has no owner because the second close destroys it; an owner would destroy it once
  // more at the end of the test.
  uiWindow* window = uiNewWindow("Closing", 200, 80, 0);
  uiWindowSetChild(window, uiControl(uiNewLabel("content")));
  CloseRecord record;
  uiWindowOnClosing(
      window,
      [](uiWindow*, void* data) {
        auto* r = static_cast<CloseRecord*>(data);
        ++r->calls;
        return r->answer;
      },
      &record);
  GtkWidget* gtk_window = widget_of(window);
  // The plus sign turns the lambda into a function pointer, which the cast in G_CALLBACK needs.
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<CloseRecord*>(data)->destroyed = true;
                   }),
                   &record);
  uiControlShow(uiControl(window));
  // gtk_window_close does nothing for a window that is not realized yet, and it delivers the
  // request from the main loop. So the test waits for the window first, and pumps events after
  // each close.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(gtk_window) != FALSE; }));

  gtk_window_close(GTK_WINDOW(gtk_window));
  ASSERT_TRUE(pump_until([&] { return record.calls == 1; }));
  EXPECT_FALSE(record.destroyed);
  EXPECT_TRUE(gtk_widget_get_visible(gtk_window));

  record.answer = 1;
  gtk_window_close(GTK_WINDOW(gtk_window));
  ASSERT_TRUE(pump_until([&] { return record.destroyed; }));
  EXPECT_EQ(record.calls, 2);
}

TEST(ToolkitMainLoop, AnXErrorAboutAWindowGoneElsewhereDoesNotEndTheProcess) {
  // GDK ends the process with status 1 at an X error that nothing traps; a
  // window destroyed by another client makes exactly such errors.
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(x, gone);
  XMapWindow(x, gone);  // BadWindow
  // Xlib buffers requests and learns of errors later. XSync sends them and waits for the server's
  // answers, so the error arrives here and not in some later test.
  XSync(x, False);
  pump_events();
  SUCCEED() << "still running";
}

TEST(ToolkitWindow, TitleMarginAndChild) {
  uiWindow* window = uiNewWindow("Title <b>", 300, 120, 1);
  const auto owner = own(window);
  EXPECT_EQ(take_text(uiWindowTitle(window)), "Title <b>");
  // The menu bar comes from the last argument of uiNewWindow, which is 1 here.
  EXPECT_EQ(descendants_of_type(widget_of(window), GTK_TYPE_MENU_BAR).size(), 1U);
  EXPECT_EQ(uiWindowMargined(window), 0);
  uiWindowSetMargined(window, 1);
  EXPECT_EQ(uiWindowMargined(window), 1);
  uiLabel* label = uiNewLabel("child");
  uiWindowSetChild(window, uiControl(label));
  EXPECT_EQ(uiControlParent(uiControl(label)), uiControl(window));
  // Only ancestry is asked for, since other containers may lie between the window and its child.
  EXPECT_TRUE(gtk_widget_is_ancestor(widget_of(label), widget_of(window)));
  gint width = 0;
  gint height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget_of(window)), &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 120);
}

// limit is the number of the call that returns 0: with 3, calls one and two return 1 and the third
// stops the timer.
struct TimerRecord {
  int calls = 0;
  int limit = 0;
};

TEST(ToolkitTimer, RepeatsWhileTheCallbackReturnsNonZero) {
  TimerRecord record{0, 3};
  uiTimer(
      5,
      [](void* data) {
        auto* r = static_cast<TimerRecord*>(data);
        ++r->calls;
        return r->calls < r->limit ? 1 : 0;
      },
      &record);
  // A second timer ends the loop well after the first one has stopped.
  uiTimer(
      300,
      [](void*) {
        uiQuit();
        return 0;
      },
      nullptr);
  // The loop runs for about 300 ms, room for some sixty turns of 5 ms, so a count of 3 shows that
  // the timer stopped and not that time ran out.
  uiMain();
  EXPECT_EQ(record.calls, 3);
}

TEST(ToolkitMainLoop, QuitRequestAsksTheShouldQuitHandler) {
  int asked = 0;
  uiOnShouldQuit(
      [](void* data) {
        ++*static_cast<int*>(data);
        return 1;
      },
      &asked);
  // The request is queued so that it is made from inside the loop that uiMain starts next.
  uiQueueMain([](void*) { uiRequestQuit(); }, nullptr);
  uiMain();  // returns because the handler agreed
  EXPECT_EQ(asked, 1);

  // A refusing handler, and after uiUninit none at all, keep the loop going.
  for (const bool refusing_handler : {true, false}) {
    if (refusing_handler) {
      uiOnShouldQuit([](void*) { return 0; }, nullptr);
    } else {
      uiUninit();
    }
    // Becomes true only if the loop outlives the quit request by 100 ms; had the request ended it,
    // uiMain would return with this still false.
    bool still_running = false;
    uiQueueMain([](void*) { uiRequestQuit(); }, nullptr);
    uiTimer(
        100,
        [](void* data) {
          *static_cast<bool*>(data) = true;
          // uiQuit ends the loop without asking the handler, so it works even while the refusing
          // one is installed.
          uiQuit();
          return 0;
        },
        &still_running);
    uiMain();
    EXPECT_TRUE(still_running) << refusing_handler;
  }
}

// calls is shared by the click and close handlers: two clicks and one close make 3.
struct FailingRecord {
  int calls = 0;
  bool destroyed = false;
};

// A handler of the window code that throws: one line on standard error,
// and the window and its loop go on as if the event had not been (a close
// that failed does not close; a timer that failed stays).
TEST(ToolkitEdges, AFailingHandlerLeavesOneLineOnStandardErrorAndTheWindowGoesOn) {
  uiWindow* window = uiNewWindow("Failing", 200, 80, 0);
  uiButton* button = uiNewButton("Send");
  uiWindowSetChild(window, uiControl(button));
  FailingRecord record;
  uiButtonOnClicked(
      button,
      [](uiButton*, void* data) {
        ++static_cast<FailingRecord*>(data)->calls;
        // An exception must not unwind through GTK's C code, so the toolkit has to catch it before
        // control returns there. The message is expected at the end of the reported line.
        throw std::runtime_error("no network chosen");
      },
      &record);
  // The handler's return type is written out because its body only throws, and would otherwise be
  // deduced as void.
  uiWindowOnClosing(
      window,
      [](uiWindow*, void* data) -> int {
        ++static_cast<FailingRecord*>(data)->calls;
        throw std::bad_alloc();
      },
      &record);
  GtkWidget* gtk_window = widget_of(window);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<FailingRecord*>(data)->destroyed = true;
                   }),
                   &record);
  uiControlShow(uiControl(window));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(gtk_window) != FALSE; }));

  ::testing::internal::CaptureStderr();
  gtk_button_clicked(GTK_BUTTON(widget_of(button)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora-ui: a button's click: no network chosen\n");
  ::testing::internal::CaptureStderr();
  gtk_button_clicked(GTK_BUTTON(widget_of(button)));  // the handler is still there
  EXPECT_EQ(record.calls, 2);
  gtk_window_close(GTK_WINDOW(gtk_window));
  ASSERT_TRUE(pump_until([&] { return record.calls == 3; }));
  // One more round of events gives a destruction queued behind the handler the chance to happen
  // before the checks that the window is still there.
  pump_events();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora-ui: a button's click: no network chosen\n"
            "velmora-ui: a window's close request: out of memory\n");
  EXPECT_FALSE(record.destroyed);
  EXPECT_TRUE(gtk_widget_get_mapped(gtk_window));

  // A timer whose handler fails runs again at its next turn.
  int turns = 0;
  ::testing::internal::CaptureStderr();
  uiTimer(
      5,
      [](void* data) -> int {
        // Turns one and two throw and the third quits, which gives three turns and two lines of
        // output. Nothing else ends this loop, so a timer dropped after a failure would hang the
        // test rather than fail a check.
        if (++*static_cast<int*>(data) == 3) {
          uiQuit();
          return 0;
        }
        throw std::runtime_error("turn failed");
      },
      &turns);
  uiMain();
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora-ui: a window's timer: turn failed\n"
            "velmora-ui: a window's timer: turn failed\n");
  uiControlDestroy(uiControl(window));
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// A key as the user presses it, delivered to the widget with the focus.
bool press_key(GtkWidget* widget, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  // The widget must be realized, since the event needs its GdkWindow. The event goes straight to
  // the widget and not through its toplevel, so key handling in the window plays no part. The
  // result tells whether a handler consumed the key.
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops the event's reference to the window, so one is taken here; without it the
  // widget would lose a reference it still counts on.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.keyval = keyval;
  event->key.state = state;
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  const gboolean handled = gtk_widget_event(widget, event);
  gdk_event_free(event);
  return handled != FALSE;
}

// The focus as the window remembers it, whether or not the window is the active one on the
// desktop; null when nothing in it has the focus.
GtkWidget* focus_of(uiWindow* window) {
  return gtk_window_get_focus(GTK_WINDOW(widget_of(window)));
}

GtkWidget* text_view_of(uiMultilineEntry* entry) {
  return descendants_of_type(widget_of(entry), GTK_TYPE_TEXT_VIEW).at(0);
}

// A window with a text area and a button, shown.
struct Form {
  Form() {
    window = uiNewWindow("form", 300, 200, 0);
    uiBox* box = uiNewVerticalBox();
    text = uiNewMultilineEntry();
    button = uiNewButton("_Go");
    uiBoxAppend(box, uiControl(text), 1);
    uiBoxAppend(box, uiControl(button), 0);
    uiWindowSetChild(window, uiControl(box));
    uiControlShow(uiControl(window));
    // Lets the window be realized and mapped, which press_key and the focus checks depend on.
    pump_events();
  }
  // Destroying the window takes the box, the text area and the button with it, so the three
  // handles below are valid only as long as the form.
  ~Form() { uiControlDestroy(uiControl(window)); }
  uiWindow* window;
  uiMultilineEntry* text;
  uiButton* button;
};

// Tab moves the focus on rather than into the text; Ctrl+Enter submits,
// Enter alone is a line break.
TEST(ToolkitKeyboard, TabLeavesATextAreaAndCtrlEnterSubmits) {
  Form form;
  GtkWidget* view = text_view_of(form.text);
  EXPECT_FALSE(gtk_text_view_get_accepts_tab(GTK_TEXT_VIEW(view)));
  int submitted = 0;
  uiMultilineEntryOnSubmit(
      form.text, [](uiMultilineEntry*, void* data) { ++*static_cast<int*>(data); }, &submitted);
  gtk_widget_grab_focus(view);
  // The key must be reported as consumed; otherwise it could go on to insert a line break. The
  // text checked below holds a single "\n", from the plain Enter alone.
  EXPECT_TRUE(press_key(view, GDK_KEY_Return, GDK_CONTROL_MASK));
  EXPECT_EQ(submitted, 1);
  press_key(view, GDK_KEY_Return);
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(take_text(uiMultilineEntryText(form.text)), "\n");
  // The keypad's Enter has a key value of its own and must submit as well.
  EXPECT_TRUE(press_key(view, GDK_KEY_KP_Enter, GDK_CONTROL_MASK));
  EXPECT_EQ(submitted, 2);
}

// A control disabled while it has the focus takes it back when it is
// enabled again, unless the user moved on meanwhile.
TEST(ToolkitKeyboard, FocusComesBackAfterADisabledSpell) {
  Form form;
  GtkWidget* view = text_view_of(form.text);
  gtk_widget_grab_focus(view);
  ASSERT_EQ(focus_of(form.window), view);
  uiControlDisable(uiControl(form.text));
  EXPECT_NE(focus_of(form.window), view);
  uiControlEnable(uiControl(form.text));
  EXPECT_EQ(focus_of(form.window), view);

  // Second round: the focus moves to the button during the disabled spell, so enabling the text
  // area must not pull it back.
  uiControlDisable(uiControl(form.text));
  gtk_widget_grab_focus(widget_of(form.button));
  uiControlEnable(uiControl(form.text));
  EXPECT_EQ(focus_of(form.window), widget_of(form.button));

  // Enabling what never had the focus takes nothing.
  uiControlDisable(uiControl(form.text));
  // The text area did not have the focus when it was disabled this time, so nothing remembered
  // from the earlier rounds may count either.
  uiControlEnable(uiControl(form.text));
  EXPECT_EQ(focus_of(form.window), widget_of(form.button));
}

// A disabled button kept reachable: in the focus order, greyed for screen
// readers, and a click does nothing until it is enabled.
TEST(ToolkitKeyboard, ADisabledButtonCanStayReachable) {
  Form form;
  int clicks = 0;
  uiButtonOnClicked(
      form.button, [](uiButton*, void* data) { ++*static_cast<int*>(data); }, &clicks);
  uiButtonSetReachableWhenDisabled(form.button, 1);
  uiControlDisable(uiControl(form.button));
  GtkWidget* button = widget_of(form.button);
  // The toolkit says disabled while GTK still says sensitive: GTK gives no focus to an insensitive
  // widget, so the disabled state has to be kept apart from GTK's.
  EXPECT_EQ(uiControlEnabled(uiControl(form.button)), 0);
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
  EXPECT_TRUE(gtk_widget_get_can_focus(button));
  auto states = [&] {
    // The call returns a new reference, released below once both states are read.
    AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(button));
    const bool sensitive = atk_state_set_contains_state(set, ATK_STATE_SENSITIVE);
    const bool enabled = atk_state_set_contains_state(set, ATK_STATE_ENABLED);
    g_object_unref(set);
    return std::pair{sensitive, enabled};
  };
  EXPECT_EQ(states(), (std::pair{false, false}));
  // For GTK the button is sensitive, so the click signal really is sent, and the toolkit has to
  // hold it back from the handler.
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(clicks, 0);

  // It looks unavailable, and stays legible: 4.5:1 against the window.
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
  const GdkRGBA background = background_colour(widget_of(form.window));
  const GdkRGBA unavailable = text_colour(label);
  EXPECT_GE(contrast(unavailable, background), 4.5);

  uiControlEnable(uiControl(form.button));
  EXPECT_EQ(uiControlEnabled(uiControl(form.button)), 1);
  EXPECT_EQ(states(), (std::pair{true, true}));
  const GdkRGBA available = text_colour(label);
  EXPECT_FALSE(gdk_rgba_equal(&available, &unavailable));
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(clicks, 1);
}

// Access keys: "_" marks them in labels that name a control and in
// buttons; what shows and what screen readers get has no mark and no
// padding.
TEST(ToolkitKeyboard, MnemonicLabelsAndButtons) {
  uiBox* box = uiNewVerticalBox();
  const auto owner = own(box);
  uiLabel* label = uiNewMnemonicLabel(" _Search ");
  uiEntry* entry = uiNewEntry();
  uiBoxAppend(box, uiControl(label), 0);
  uiBoxAppend(box, uiControl(entry), 0);
  uiLabelSetFor(label, uiControl(entry));
  EXPECT_EQ(take_text(uiLabelText(label)), " Search ");
  // GTK reports the access key in lower case, although the label marks a capital S.
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(widget_of(label))), GDK_KEY_s);
  EXPECT_EQ(accessible_name(widget_of(entry)), "Search");

  // Two underscores stand for a literal one and a single underscore marks the next letter, so
  // "Save__as_x" shows as "Save_asx" with x as its access key.
  uiButton* button = uiNewButton(" Save__as_x ");
  const auto button_owner = own(button);
  EXPECT_EQ(take_text(uiButtonText(button)), " Save_asx ");
  EXPECT_EQ(accessible_name(widget_of(button)), "Save_asx");
  // A plain label shows an underscore as it is.
  uiLabel* plain = uiNewLabel("a_b");
  const auto plain_owner = own(plain);
  EXPECT_EQ(take_text(uiLabelText(plain)), "a_b");
}

// What a screen reader is told at once, wherever the focus is: a
// notification in the window, named by the text, that takes no room.
TEST(ToolkitAnnouncements, AWindowAnnouncesWithoutShowingAnything) {
  Form form;
  GtkWidget* before = focus_of(form.window);
  uiWindowAnnounce(form.window, "Alice: hello");
  pump_events();
  std::vector<GtkWidget*> notices;
  // The window hands out no handle for its notice, so it is found by its accessible role among all
  // the widgets inside.
  for (GtkWidget* w : descendants_of_type(widget_of(form.window), GTK_TYPE_WIDGET)) {
    if (atk_object_get_role(gtk_widget_get_accessible(w)) == ATK_ROLE_NOTIFICATION) {
      notices.push_back(w);
    }
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(accessible_name(notices[0]), "Alice: hello");
  // It has to be mapped although there is nothing to see; the allocation checked next shows that
  // it takes at most one pixel of height.
  EXPECT_TRUE(gtk_widget_get_mapped(notices[0]));
  GtkAllocation allocation;
  gtk_widget_get_allocation(notices[0], &allocation);
  EXPECT_LE(allocation.height, 1);
  EXPECT_EQ(focus_of(form.window), before);
}

}  // namespace
}  // namespace velmora::testing
