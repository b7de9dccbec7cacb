// The About text and window.
#include "gui/windows/about/about_window.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/windows/about/about_text.h"
#include "gui/windows/join/join_window.h"
#include "gui_support.h"
#include "window_frame.h"

namespace velmora::testing {
namespace {

// The credits name exactly the libraries this build links, with their web
// addresses; the window toolkit is our own layer and is not credited.
const char kCredits[] =
    " * GTK 3, by the GTK Team: https://www.gtk.org\n"
    " * libayatana-appindicator, by the Ayatana Indicators project: "
    "https://github.com/AyatanaIndicators/libayatana-appindicator\n"
    " * JSON for Modern C++, by Niels Lohmann: https://github.com/nlohmann/json\n"
    " * Boost (Asio, Beast), by the Boost authors: https://www.boost.org";

std::string expected_text(const std::string& version) {
  return "\nVelmora " + version +
         "\n"
         "Desktop System Tray UI\n"
         "Copyright (c) 2026 The Velmora UI Authors. Released under the MIT License.\n"
         "\n"
         // Velmora UI's own version, the project's, beside the service's.
         "Velmora UI " VELMORA_PROJECT_VERSION
         "\n"
         "\n"
         "This UI application contains the following additional open source software:\n"
         "\n" +
         std::string(kCredits);
}

TEST(AboutText, NamesTheVersionInItsFixedShape) {
  // The version goes in as given: neither a placeholder nor an empty string changes the lines
  // around it.
  for (const std::string version : {"9.9.9", "???", ""}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(about::about_text(version), expected_text(version));
  }
  // The 15 characters are the newline, "Velmora", a space, "9.9.9" and a newline (1 + 7 + 1 + 5 +
  // 1). With an empty version the space stays, which leaves 10.
  EXPECT_EQ(about::about_text("9.9.9").substr(0, 15), "\nVelmora 9.9.9\n");
  EXPECT_EQ(about::about_text("").substr(0, 10), "\nVelmora \n");
  const std::string text = about::about_text("1.0");
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find("libui"), std::string::npos);
}

TEST(AboutWindow, LayoutAndTexts) {
  const about::Controls controls = about::build_window("9.9.9");
  GtkWidget* window = widget_of(controls.window);
  EXPECT_EQ(testing::frame_of(controls.window),
            (testing::WindowFrame{"About Velmora UI", 500, 250, false, false}));

  EXPECT_EQ(take_text(uiMultilineEntryText(controls.text)), about::about_text("9.9.9"));
  EXPECT_EQ(uiMultilineEntryReadOnly(controls.text), 1);
  GtkWidget* view = descendants_of_type(window, GTK_TYPE_TEXT_VIEW).at(0);
  EXPECT_EQ(accessible_name(view), "About Velmora UI");

  EXPECT_EQ(take_text(uiButtonText(controls.ok_button)), " Ok ");
  // Screen readers get the name without the padding; Alt+O is its access key.
  EXPECT_EQ(accessible_name(widget_of(controls.ok_button)), "Ok");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget_of(controls.ok_button))), " _Ok ");

  // A dialog, read from the top: the caret is before the first character.
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(window)), ATK_ROLE_DIALOG);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
  EXPECT_EQ(gtk_text_iter_get_offset(&caret), 0);

  // The text fills the window above the button.
  GtkWidget* column = gtk_widget_get_parent(widget_of(controls.ok_button));
  gboolean expand = FALSE;
  gtk_box_query_child_packing(GTK_BOX(column), widget_of(controls.text), &expand, nullptr, nullptr,
                              nullptr);
  EXPECT_TRUE(expand);
  gtk_box_query_child_packing(GTK_BOX(column), widget_of(controls.ok_button), &expand, nullptr,
                              nullptr, nullptr);
  EXPECT_FALSE(expand);
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(column)), 0);
  uiControlDestroy(uiControl(controls.window));
}

TEST(AboutWindow, OkAndClosingEndTheProcessWithZero) {
  const about::Controls controls = about::build_window("9.9.9");
  // EXPECT_EXIT runs the click in a child process, so the exit leaves this process and its window
  // alive for the next check. The empty pattern accepts any error output.
  EXPECT_EXIT(gtk_button_clicked(GTK_BUTTON(widget_of(controls.ok_button))),
              ::testing::ExitedWithCode(0), "");
  // gtk_window_close does nothing on an unrealized window and otherwise queues the close for the
  // main loop. The window is therefore shown first, and the loop runs until the handler exits.
  EXPECT_EXIT(
      {
        uiControlShow(uiControl(controls.window));
        gtk_window_close(GTK_WINDOW(widget_of(controls.window)));
        for (;;) gtk_main_iteration_do(TRUE);
      },
      ::testing::ExitedWithCode(0), "");
  uiControlDestroy(uiControl(controls.window));
}

}  // namespace
}  // namespace velmora::testing
