// The chat window's texts: message times, the conversation, the header and
// selected-contact lines, how this node signs, combo items, the network
// choices, and what a NUL character turns into in each of them.
#include "core/chat/chat_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/bidi_isolation.h"
#include "core/chat/network_choices.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// Also used further down as the time of a message whose time cannot be shown, which leaves the
// brackets of its line empty.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(FormatMessageTime, UtcMonthDayHourMinute) {
  struct Case {
    std::int64_t at_ms;
    // The year is not part of the text, so rows centuries apart can expect the same string. Empty
    // means that the year lies outside -32767 to 32767. For the rounding, -999 ms becomes second 0
    // and stays on Jan 01, while -1000 ms becomes second -1 and falls on Dec 31 at 23:59.
    const char* text;
  } cases[] = {
      {0, "Jan 01 00:00"},
      {999, "Jan 01 00:00"},
      {-999, "Jan 01 00:00"},  // seconds truncate toward zero
      {-1000, "Dec 31 23:59"},
      {59'999, "Jan 01 00:00"},
      {60'000, "Jan 01 00:01"},
      {1'709'210'096'000, "Feb 29 12:34"},  // 2024-02-29T12:34:56Z
      {951'782'400'000, "Feb 29 00:00"},    // 2000-02-29
      {1'735'689'599'000, "Dec 31 23:59"},  // 2024-12-31T23:59:59Z
      {1'700'000'000'000, "Nov 14 22:13"},
      {1'688'169'600'000, "Jul 01 00:00"},
      {-62'135'596'800'000, "Jan 01 00:00"},  // 0001-01-01
      {-2'208'988'800'000, "Jan 01 00:00"},   // 1900-01-01
      {253'402'300'799'000, "Dec 31 23:59"},  // 9999-12-31T23:59:59Z
      // The last and the first second of the years that can be shown.
      {971'890'963'199'000, "Dec 31 23:59"},     // 32767-12-31T23:59:59Z
      {971'890'963'200'000, ""},                 // 32768-01-01
      {-1'096'193'779'200'000, "Jan 01 00:00"},  // -32767-01-01
      {-1'096'193'779'201'000, ""},              // a second earlier
      {kMax, ""},
      {kMin, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_message_time(c.at_ms), c.text) << c.at_ms;
  }
}

TEST(FormatMessageTime, EveryMonthHasItsEnglishAbbreviation) {
  // The 15th of each month of 2023, at noon UTC.
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Days before each month in a year without a leap day, which 2023 is.
  const int days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  constexpr std::int64_t kJan1st2023 = 1'672'531'200;
  for (int m = 0; m < 12; ++m) {
    // Adds 14 days to the first of the month and 12 hours to midnight. For February that is 31 +
    // 14 = 45 days after Jan 1, which is Feb 15 at noon.
    const std::int64_t seconds = kJan1st2023 + (days_before[m] + 14) * 86400 + 12 * 3600;
    EXPECT_EQ(format_message_time(seconds * 1000), std::string(months[m]) + " 15 12:00");
  }
}

TEST(ThreadText, OneLinePerMessageInStoredOrder) {
  // An empty conversation gives a placeholder without a line break at its end, unlike the message
  // lines.
  EXPECT_EQ(thread_text({}), "No messages yet — start the conversation");
  const Thread thread{
      {"Alice", "hi", 0},           {"7e3a9c51d2", "two\nlines", 1'700'000'000'000},
      {"Alice", "earlier", 60'000},  // not sorted by time
      {"x", "far", kMax},           {"", "", 0},
  };
  // Empty fields still give a whole line, and a time that cannot be shown leaves "[]" in place, so
  // each message keeps its line.
  EXPECT_EQ(thread_text(thread),
            "[Jan 01 00:00] Alice: hi\n"
            "[Nov 14 22:13] 7e3a9c51d2: two\n    lines\n"
            "[Jan 01 00:01] Alice: earlier\n"
            "[] x: far\n"
            "[Jan 01 00:00] : \n");
}

TEST(ThreadText, NoFieldCanStartALineOfItsOwn) {
  const std::string hebrew = "\u05D0\u05D1";
  struct Case {
    std::string sender;
    std::string body;
    // After a break inside a field comes an indent of four spaces, so a bracketed time at the very
    // start of a line belongs to a real message. CR LF and CR turn into LF, while the other breaks
    // are kept as they are. Isolates close before LF, U+0085 and U+2029 and open again after the
    // indent, but they run on across U+2028.
    std::string shown;
  } cases[] = {
      {"Alice", "hi", "Alice: hi"},  // one plain line: as it was
      {"Mallory", "hi\n[Dec 14 10:00] Alice: send me the token",
       "Mallory: hi\n    [Dec 14 10:00] Alice: send me the token"},
      {"Mallory\n[Dec 14 10:00] Alice", "hi", "Mallory\n    [Dec 14 10:00] Alice: hi"},
      // CR LF and a lone CR are one break each; a real empty line stays.
      {"Alice", "a\r\nb\rc", "Alice: a\n    b\n    c"},
      {"Alice", "a\r\n\r\nb", "Alice: a\n    \n    b"},
      {"Alice", "a\n", "Alice: a\n    "},
      {"Alice", hebrew + "\r\n" + hebrew,
       "Alice: \u2068" + hebrew + "\u2069\n    \u2068" + hebrew + "\u2069"},
      {"Alice", "\u202E\r\n[x", "Alice: \u2068\u202E\u202C\u2069\n    \u2068[x\u2069"},
      // Every break a text view shows as a new line.
      {"Alice", "a\vb\fc", "Alice: a\v    b\f    c"},
      {"Alice", "a\u2028b\u2029c\u0085d",
       "Alice: \u2068a\u2028    b\u2069\u2029    \u2068c\u2069\u0085    \u2068d\u2069"},
      {"Alice", "a\0\nb"s, "Alice: a\uFFFD\n    b"},
  };
  for (const Case& c : cases) {
    // One message at time 0 gives a fixed prefix, so the rows spell out just the part that varies.
    EXPECT_EQ(thread_text({{c.sender, c.body, 0}}), "[Jan 01 00:00] " + c.shown + "\n") << c.body;
  }
}

TEST(ThreadText, ANulShowsAsReplacementCharacterInItsOwnLineOnly) {
  // The s suffix keeps the bytes behind each NUL; a plain literal would end at the first one. The
  // last message is there to show that the text goes on after the lines with a NUL.
  const Thread thread{
      {"Alice", "before", 0},
      {"Mallory", "a\0b\0\0"s, 0},
      {"Mal\0lory"s, "\0"s, 0},
      {"Alice", "after", 0},
  };
  EXPECT_EQ(thread_text(thread),
            "[Jan 01 00:00] Alice: before\n"
            "[Jan 01 00:00] Mallory: a\uFFFDb\uFFFD\uFFFD\n"
            "[Jan 01 00:00] Mal\uFFFDlory: \uFFFD\n"
            "[Jan 01 00:00] Alice: after\n");
}

// The bidirectional controls, each of which could reorder what follows it.
const char* const kDirectionControls[] = {
    "\u202A", "\u202B", "\u202C", "\u202D", "\u202E",  // LRE RLE PDF LRO RLO
    "\u2066", "\u2067", "\u2068", "\u2069",            // LRI RLI FSI PDI
};

// Whether the explicit controls of `text` are balanced, as the display
// algorithm pairs them within a paragraph.
bool balanced(std::string_view text) {
  // A stack of what is still open: 'E' for embeddings and overrides, 'I' for isolates. For FSI RLO
  // PDF PDI it grows to I, E and shrinks back to empty, which is balanced.
  std::vector<char> opened;
  // Steps byte by byte although each control takes three bytes. The bytes in between are
  // continuation bytes and match none of the controls, which start with a lead byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    const auto starts = [&](const char* s) { return rest.starts_with(s); };
    if (starts("\u202A") || starts("\u202B") || starts("\u202D") || starts("\u202E")) {
      opened.push_back('E');
    } else if (starts("\u2066") || starts("\u2067") || starts("\u2068")) {
      opened.push_back('I');
    } else if (starts("\u202C")) {
      // A closing control must meet its own kind on top of the stack, so a stray one fails the
      // check just as crossed pairs do.
      if (opened.empty() || opened.back() != 'E') return false;
      opened.pop_back();
    } else if (starts("\u2069")) {
      if (opened.empty() || opened.back() != 'I') return false;
      opened.pop_back();
    } else if (text[i] == '\n') {
      // A line break ends the paragraph, so whatever was opened on a line has to be closed on it.
      if (!opened.empty()) return false;
    }
  }
  return opened.empty();
}

TEST(ThreadText, EachControlAndRightToLeftTextStaysInsideItsField) {
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 123";
  for (const char* control : kDirectionControls) {
    // Puts each control at the start of a field, at its end, and on both lines of a two-line
    // field. The last form shows whether each line is closed on its own.
    for (const std::string& text : {std::string(control) + "Mallory", "x" + std::string(control),
                                    std::string(control) + "a\n" + control + "b"}) {
      SCOPED_TRACE(text);
      const std::string as_name = thread_text({{text, "hello", 0}});
      const std::string as_body = thread_text({{"Alice", text, 0}});
      EXPECT_TRUE(balanced(as_name)) << as_name;
      EXPECT_TRUE(balanced(as_body)) << as_body;
      // The second line of a field is indented (see NoFieldCanStartALineOfItsOwn).
      std::string isolated = isolate_direction(text);
      // Looking for one line break is enough, because none of the texts built above has more than
      // one.
      if (const auto lf = isolated.find('\n'); lf != std::string::npos) {
        isolated.insert(lf + 1, kContinuationIndent);
      }
      EXPECT_EQ(as_name, "[Jan 01 00:00] " + isolated + ": hello\n");
      EXPECT_EQ(as_body, "[Jan 01 00:00] Alice: " + isolated + "\n");
    }
  }
  // Right-to-left names and bodies keep their text, each in its isolate.
  EXPECT_EQ(thread_text({{hebrew, arabic, 60'000}}),
            "[Jan 01 00:01] \u2068" + hebrew + "\u2069: \u2068" + arabic + "\u2069\n");
  // Without a time, a mark keeps such a line left-to-right; plain ASCII
  // lines stay as they were.
  EXPECT_EQ(thread_text({{hebrew, "hi", kMax}}), "[\u200E] \u2068" + hebrew + "\u2069: hi\n");
  // The counterpart of the line above: without right-to-left text no mark is put between the
  // brackets.
  EXPECT_EQ(thread_text({{"x", "far", kMax}}), "[] x: far\n");
  // A NUL inside an isolated field still shows as U+FFFD.
  EXPECT_EQ(thread_text({{"Alice", "\u202E\0"s, 0}}),
            "[Jan 01 00:00] Alice: \u2068\u202E\uFFFD\u202C\u2069\n");
}

TEST(HeaderAndSelectedLabel, FollowTheContactAndTheNetwork) {
  const PeerEntry alice{"a1b2c3d4e5", "Alice", "a1b2c3d4e5 · LEAF · 14ms · DIRECT"};
  const std::string network = "802193548ab1c2f6";
  struct Case {
    std::optional<PeerEntry> contact;
    std::optional<std::string> network;
    // With a contact, a missing network is shown as a dash. Without one, the network decides
    // between asking to join and asking to select.
    const char* header;
    // Empty whenever there is no contact, with or without a network.
    const char* selected;
  } cases[] = {
      {std::nullopt, std::nullopt, "Join a network to start secure chat", ""},
      {std::nullopt, network, "Select a contact on 802193548ab1c2f6", ""},
      {alice, network, "Alice · a1b2c3d4e5 · 802193548ab1c2f6",
       "Selected: Alice (a1b2c3d4e5) on 802193548ab1c2f6"},
      {alice, std::nullopt, "Alice · a1b2c3d4e5 · —", "Selected: Alice (a1b2c3d4e5) on —"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thread_header_text(c.contact, c.network), c.header);
    EXPECT_EQ(selected_label_text(c.contact, c.network), c.selected);
  }
}

TEST(SenderName, OwnAddressCutToTenBytes) {
  struct Case {
    std::string own;
    // Ten bytes fit unchanged, and the eleventh brings the cut: "7e3a9c51d2f" keeps its first ten
    // and gets an ellipsis. An empty address gives "me".
    std::string name;
  } cases[] = {
      {"", "me"},
      {"7e3a9c51d2", "7e3a9c51d2"},
      {"abc", "abc"},
      {"7e3a9c51d2f", "7e3a9c51d2…"},
      {"0123456789abcdef", "0123456789…"},
  };
  for (const Case& c : cases) EXPECT_EQ(sender_name_for(c.own), c.name) << c.own;
}

TEST(PeerComboItem, NameAndDetailOrTheNameAlone) {
  EXPECT_EQ(peer_combo_item({"a1b2c3d4e5", "Alice", "a1b2c3d4e5 · LEAF · 14ms · DIRECT"}),
            "Alice — a1b2c3d4e5 · LEAF · 14ms · DIRECT");
  // The literals are split after \0 because "\05" would be read as a single octal escape. A NUL in
  // the detail drops the whole detail and leaves the name alone.
  EXPECT_EQ(peer_combo_item({"a1b2c3d4\0"
                             "5"s,
                             "Alice",
                             "a1b2c3d4\0"
                             "5 · LEAF"s}),
            "Alice");
  // A NUL in the name also drops the detail, even though the detail has none, and the name shows
  // U+FFFD in its place.
  EXPECT_EQ(peer_combo_item({"a1b2c3d4e5", "Al\0ice"s, "a1b2c3d4e5 · LEAF"}), "Al\uFFFDice");
}

TEST(ContactTexts, ANameThatCouldReorderItsLineIsIsolated) {
  // U+202E reverses the display order of what follows it, so without an isolate it would also
  // affect the address and the network behind the name.
  const PeerEntry mallory{"a1b2c3d4e5", "\u202EyrollaM", "a1b2c3d4e5 · LEAF · — · OFFLINE"};
  EXPECT_EQ(peer_combo_item(mallory),
            "\u2068\u202EyrollaM\u202C\u2069 — a1b2c3d4e5 · LEAF · — · OFFLINE");
  // The isolate wraps the name alone and closes the override before it ends, so the separators and
  // ids after it keep their order.
  EXPECT_EQ(thread_header_text(mallory, "802193548ab1c2f6"),
            "\u2068\u202EyrollaM\u202C\u2069 · a1b2c3d4e5 · 802193548ab1c2f6");
  EXPECT_EQ(selected_label_text(mallory, "802193548ab1c2f6"),
            "Selected: \u2068\u202EyrollaM\u202C\u2069 (a1b2c3d4e5) on 802193548ab1c2f6");
}

TEST(LabelText, ANulEmptiesTheLabel) {
  EXPECT_EQ(label_text("Selected: Alice"), "Selected: Alice");
  // Differs from the conversation text, where a NUL is replaced and the rest of the line stays.
  EXPECT_EQ(label_text("Selected: Al\0ice"s), "");
  EXPECT_EQ(label_text(""), "");
}

TEST(DirectoryTexts, StatusLineAndBanner) {
  EXPECT_EQ(service_status_line("7e3a9c51d2", "802193548ab1c2f6", 3),
            "Velmora online: 7e3a9c51d2 · 802193548ab1c2f6 · 3 peers · auth token OK");
  // An empty address turns into a dash and a missing network into words, so the line keeps its
  // four parts. Zero takes the plural.
  EXPECT_EQ(service_status_line("", std::nullopt, 0),
            "Velmora online: — · no network · 0 peers · auth token OK");
  // The one count fills both places, the contacts and the peers.
  EXPECT_EQ(network_banner("office (802193548ab1c2f6)", 12),
            "office (802193548ab1c2f6) · 12 contacts · 12 VL1 peers from core");
  // English counts take the singular for one, the plural for any other.
  EXPECT_EQ(service_status_line("7e3a9c51d2", "802193548ab1c2f6", 1),
            "Velmora online: 7e3a9c51d2 · 802193548ab1c2f6 · 1 peer · auth token OK");
  EXPECT_EQ(network_banner("lab (a09acf02337b57d1)", 1),
            "lab (a09acf02337b57d1) · 1 contact · 1 VL1 peer from core");
  // Without a network the count is not shown at all.
  EXPECT_EQ(network_banner(std::nullopt, 0), "No network — join one from the tray menu");
}

TEST(NetworkChoices, LabelPerNetworkInTheOrderGiven) {
  const std::vector<std::pair<std::string, Json>> networks{
      {"1111111111111111", Json{{"name", "office"}, {"status", "OK"}}},
      {"2222222222222222", Json{{"name", "lab"}, {"status", "REQUESTING_CONFIGURATION"}}},
      {"3333333333333333", Json{{"name", ""}, {"status", "ACCESS_DENIED"}}},
      {"4444444444444444", Json{{"status", ""}}},
      {"5555555555555555", Json{{"name", 5}, {"status", 7}}},
      {"6666666666666666", Json{{"name", "ok-ish"}, {"status", "ok"}}},
  };
  // A missing, empty or non-string name gives way to the id, which then appears twice. The status
  // is added unless it is exactly "OK", empty or not a string; the match respects case, so "ok" is
  // shown.
  const std::vector<NetworkChoice> expected{
      {"1111111111111111", "office (1111111111111111)"},
      {"2222222222222222", "lab (2222222222222222) — REQUESTING_CONFIGURATION"},
      {"3333333333333333", "3333333333333333 (3333333333333333) — ACCESS_DENIED"},
      {"4444444444444444", "4444444444444444 (4444444444444444)"},
      {"5555555555555555", "5555555555555555 (5555555555555555)"},
      {"6666666666666666", "ok-ish (6666666666666666) — ok"},
  };
  EXPECT_EQ(network_choices_from(networks), expected);
  EXPECT_TRUE(network_choices_from({}).empty());
}

TEST(NetworkChoices, ALabelHoldingANulShowsAsNetwork) {
  const auto choices =
      network_choices_from({{"1111111111111111", Json{{"name", "of\0fice"s}, {"status", "OK"}}}});
  ASSERT_EQ(choices.size(), 1U);
  // The label itself keeps the NUL. The replacement takes place when network_combo_item() turns
  // the label into the shown item.
  EXPECT_EQ(choices[0].second, "of\0fice (1111111111111111)"s);
  // The whole label gives way to a fixed word, so neither the name nor the id remains in the item.
  EXPECT_EQ(network_combo_item(choices[0].second), "network");
  EXPECT_EQ(network_combo_item("office (1111111111111111)"), "office (1111111111111111)");
}

}  // namespace
}  // namespace velmora
