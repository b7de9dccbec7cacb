// The Join window: its layout, the normalisation as the user types through
// the real entry and its changed handler, and how each way out ends.
#include "gui/windows/join/join_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/windows/join/network_id.h"
#include "gui_support.h"
#include "window_frame.h"

namespace velmora::testing {
namespace {

using join::controls;

TEST(NetworkIdRule, NormalisesTypedText) {
  struct Case {
    std::string typed;
    std::string normalised;
  };
  // Other characters are dropped before the cut to 16 digits, not after. In the last row the first
  // 16 characters hold a colon and only 15 digits; the expected result has 16, taken from beyond
  // them.
  const Case cases[] = {
      {"A1B2C3D4E5F60718", "a1b2c3d4e5f60718"},
      {" a1b2-c3d4-e5f6-0718 ", "a1b2c3d4e5f60718"},
      {"0123456789abcdef0123", "0123456789abcdef"},
      {"g", ""},
      {"", ""},
      {"a1b2c3d4e5f6071", "a1b2c3d4e5f6071"},
      // Only ASCII hexadecimal digits count: fullwidth letters, letters that
      // lower-case to something else, and other scripts all vanish.
      {"\xEF\xBC\xA1\xEF\xBC\xA2"
       "ab\xE4\xB8\xAD"
       "12",
       "ab12"},  // ＡＢab中12
      {"\xC4\xB0"
       "F",
       "f"},  // İF
      {"\xFF"
       "a\xC0\x80"
       "b",
       "ab"},  // invalid UTF-8
      {"DEADBEEF:CAFEBABE:01", "deadbeefcafebabe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join::normalise_network_id(c.typed), c.normalised) << c.typed;
  }
}

TEST(NetworkIdRule, TypedTextIsRepairedAndCompletenessIsSixteenDigits) {
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it,
  // and "B" is one. The stray byte becomes U+FFFD in `typed` and vanishes from `normalised`.
  const join::EnteredNetworkId entered = join::network_id_entered_from(
      "A\xFF"
      "B");
  EXPECT_EQ(entered.typed,
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(entered.normalised, "ab");
  EXPECT_TRUE(join::is_complete_network_id("a1b2c3d4e5f60718"));
  EXPECT_FALSE(join::is_complete_network_id("a1b2c3d4e5f6071"));
  EXPECT_FALSE(join::is_complete_network_id(""));
  EXPECT_EQ(join::join_answer_line("a1b2c3d4e5f60718"), "!!!JOINa1b2c3d4e5f60718\n");
}

// Gives each test a newly built window and destroys it afterwards. The controls are reached
// through the shared `controls()`, so the helpers below hold no pointers and stay right when a
// test rebuilds the window itself.
class JoinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { join::build_window(); }
  void TearDown() override { join::destroy_window(); }

  static GtkWidget* entry() { return widget_of(controls().network_id_input); }
  static std::string entry_text() { return take_text(uiEntryText(controls().network_id_input)); }
  static bool join_enabled() { return uiControlEnabled(uiControl(controls().ok_button)) != 0; }
};

TEST_F(JoinWindowTest, LayoutAndTexts) {
  GtkWidget* window = widget_of(controls().main_window);
  EXPECT_EQ(testing::frame_of(controls().main_window),
            (testing::WindowFrame{"Join Carnelux Network", 350, 100, true, true}));

  const auto labels = descendants_of_type(window, GTK_TYPE_LABEL);
  // Only the first label is fixed here, as other labels, such as the hint, may be found below the
  // window too. Depth-first order puts the one above the entry first.
  ASSERT_GE(labels.size(), 1U);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels[0])), "Enter 16-digit Network ID to Join:");
  EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(labels[0])), entry());
  EXPECT_EQ(accessible_name(entry()), "Enter 16-digit Network ID to Join:");

  const auto buttons = descendants_of_type(window, GTK_TYPE_BUTTON);
  ASSERT_EQ(buttons.size(), 2U);
  // The texts show as they are; "_" marks each access key (Alt+C, Alt+J),
  // and screen readers get the names without the padding.
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), " _Cancel ");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[1])), " _Join ");
  EXPECT_EQ(take_text(uiButtonText(controls().ok_button)), " Join ");
  EXPECT_EQ(buttons[1], widget_of(controls().ok_button));
  EXPECT_EQ(accessible_name(buttons[0]), "Cancel");
  EXPECT_EQ(accessible_name(buttons[1]), "Join");
  // The access key of the label is Alt+I; with the entry as its mnemonic widget, that key leads to
  // the entry.
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(labels[0])), GDK_KEY_i);
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(window)), ATK_ROLE_DIALOG);

  // Label, entry, then the button row, stacked in that order.
  GtkWidget* row = gtk_widget_get_parent(buttons[0]);
  // Climbs from the Cancel button to its row and on to the column, so the check needs no handle
  // for either box.
  GtkWidget* column = gtk_widget_get_parent(row);
  GList* children = gtk_container_get_children(GTK_CONTAINER(column));
  ASSERT_EQ(g_list_length(children), 4U);
  EXPECT_EQ(children->data, labels[0]);
  EXPECT_EQ(children->next->data, entry());
  // The hint sits between the entry and the button row, which makes four children in all.
  EXPECT_EQ(children->next->next->data, widget_of(controls().hint_label));
  EXPECT_EQ(children->next->next->next->data, row);
  g_list_free(children);
  // The empty stretchy box first pushes the buttons to the right.
  GList* row_children = gtk_container_get_children(GTK_CONTAINER(row));
  ASSERT_EQ(g_list_length(row_children), 3U);
  EXPECT_TRUE(GTK_IS_BOX(row_children->data));
  EXPECT_EQ(row_children->next->data, buttons[0]);
  g_list_free(row_children);

  EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(entry())));
  EXPECT_EQ(entry_text(), "");
  EXPECT_FALSE(join_enabled());
}

// One user action on the entry; `text` is not used for Backspace.
struct Edit {
  enum Kind { Type, Paste, Backspace } kind;
  std::string text;
};

struct TypingCase {
  const char* name;
  std::vector<Edit> edits;
  std::string shown;
  bool join_enabled;
};

// Every edit goes through the entry's own signals, so the changed handler may rewrite the text
// between two characters. Typing "0123456789abcdef9" must lose its 17th digit on arrival, while a
// paste brings all its characters in one edit and is cut as a whole.
TEST_F(JoinWindowTest, EntryShowsTheNormalisedIdAsTheUserTypes) {
  const TypingCase cases[] = {
      {"upper case typed", {{Edit::Type, "A1B2C3D4E5F60718"}}, "a1b2c3d4e5f60718", true},
      {"separators and spaces pasted",
       {{Edit::Paste, " a1b2-c3d4-e5f6-0718 "}},
       "a1b2c3d4e5f60718",
       true},
      {"20 digits pasted", {{Edit::Paste, "0123456789abcdef0123"}}, "0123456789abcdef", true},
      {"17 digits typed", {{Edit::Type, "0123456789abcdef9"}}, "0123456789abcdef", true},
      {"g typed into an empty entry", {{Edit::Type, "g"}}, "", false},
      {"one digit deleted from a complete ID",
       {{Edit::Type, "a1b2c3d4e5f60718"}, {Edit::Backspace, ""}},
       "a1b2c3d4e5f6071",
       false},
      {"deleted digit typed again",
       {{Edit::Paste, "a1b2c3d4e5f60718"}, {Edit::Backspace, ""}, {Edit::Type, "8"}},
       "a1b2c3d4e5f60718",
       true},
      {"separators typed between digits", {{Edit::Type, "AB-CD ef"}}, "abcdef", false},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case: Join starts disabled, the entry empty.
    join::destroy_window();
    // The fixture has already built a window, hence the destroy before this build; its TearDown
    // removes the window of the last case.
    join::build_window();
    for (const Edit& edit : c.edits) {
      switch (edit.kind) {
        case Edit::Type:
          type_into(entry(), edit.text);
          break;
        case Edit::Paste:
          paste_into(entry(), edit.text);
          break;
        case Edit::Backspace:
          // Deletes before the cursor, so the cases also need the cursor to be at the end after
          // the handler has rewritten the text: "a1b2c3d4e5f60718" must lose its 8 and no other
          // digit.
          backspace_in(entry());
          break;
      }
    }
    EXPECT_EQ(entry_text(), c.shown);
    EXPECT_EQ(join_enabled(), c.join_enabled);
    // The shown text is already normalised, so reading it back must give the same ID.
    EXPECT_EQ(join::get_network_id_entered().normalised, c.shown);
  }
}

TEST_F(JoinWindowTest, TextSetFromCodeIsNotNormalised) {
  // Only user edits run the changed handler; code sets exactly what it sets.
  uiEntrySetText(controls().network_id_input, "G-A1");
  EXPECT_EQ(entry_text(), "G-A1");
  EXPECT_FALSE(join_enabled());
  const join::EnteredNetworkId entered = join::get_network_id_entered();
  EXPECT_EQ(entered.typed, "G-A1");
  EXPECT_EQ(entered.normalised, "a1");
}

TEST_F(JoinWindowTest, TimerKeepsRunning) {
  // A timer callback of the toolkit is called again as long as it returns nonzero.
  EXPECT_NE(join::on_timer(nullptr), 0);
}

// A plain TEST without the fixture, so no window is built. In a run after the other tests it also
// needs `destroy_window` to have reset the entry's pointer to null, which the first assertion
// checks.
TEST(JoinWindowAbsent, HandlersDoNothingWithoutTheEntry) {
  ASSERT_EQ(controls().network_id_input, nullptr);
  const join::EnteredNetworkId entered = join::get_network_id_entered();
  EXPECT_EQ(entered.typed, "");
  EXPECT_EQ(entered.normalised, "");
  join::on_network_id_input_changed(nullptr, nullptr);
  join::on_ok_button_clicked(nullptr, nullptr);  // no ID: no answer, no exit
}

// Each way out runs in a death-test child whose standard output goes to its
// standard error, which the death test matches: the whole of what it wrote.
void stdout_to_stderr() {
  // Text still buffered must leave by the old output first; flushed after the switch, it would
  // land in what the death test matches.
  std::fflush(stdout);
  // Aborting ends the child by a signal, which no `ExitedWithCode` accepts, so a failed
  // redirection cannot pass for silence.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) std::abort();
}

using JoinExitTest = JoinWindowTest;

// In the "threadsafe" style the child starts the binary afresh and runs this test again up to the
// exit check, so it builds its own window and pastes the ID itself. The anchors in the pattern
// rule out any output besides the one line.
TEST_F(JoinExitTest, JoinWithACompleteIdWritesOneLineAndExitsZero) {
  paste_into(entry(), "A1B2C3D4E5F60718");
  ASSERT_TRUE(join_enabled());
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        gtk_button_clicked(GTK_BUTTON(widget_of(controls().ok_button)));
      },
      ::testing::ExitedWithCode(0), "^!!!JOINa1b2c3d4e5f60718\n$");
}

// Fifteen digits, one short of complete. The handler is called directly, so its own check of the
// ID is tested whatever the state of the button.
TEST_F(JoinExitTest, JoinWithAnIncompleteIdDoesNothing) {
  uiEntrySetText(controls().network_id_input, "a1b2c3d4e5f6071");
  // The handler returns, so the child reaches its own exit with status 7.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        join::on_ok_button_clicked(controls().ok_button, nullptr);
        std::fflush(stdout);
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "^$");
}

TEST_F(JoinExitTest, EveryCancelPathExitsZeroWritingNothing) {
  // A complete ID is entered first, so the silence below comes from cancelling and not from a lack
  // of anything to write.
  paste_into(entry(), "a1b2c3d4e5f60718");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        gtk_button_clicked(
            GTK_BUTTON(descendants_of_type(widget_of(controls().main_window), GTK_TYPE_BUTTON)[0]));
      },
      ::testing::ExitedWithCode(0), "^$");
  // GTK closes only a realised window, and does so from the main loop, so the window is shown
  // first and the loop runs after the request. The loop has no end of its own: the child leaves it
  // only when the close handler exits.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        uiControlShow(uiControl(controls().main_window));
        gtk_window_close(GTK_WINDOW(widget_of(controls().main_window)));
        for (;;) gtk_main_iteration_do(TRUE);
      },
      ::testing::ExitedWithCode(0), "^$");
  // The quit handler is registered here, in the child, before the request that is to call it. If
  // the request returned without exiting, the death test would fail.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        uiOnShouldQuit(join::on_should_quit, nullptr);
        uiRequestQuit();
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace velmora::testing
