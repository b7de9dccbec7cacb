// The Secure Chat window in process, against the stand-in service: its
// layout, the network and contact combos with the search, when sending is
// possible, what Send and the hub's events do to the conversation, and how
// the window ends.
#include "gui/windows/chat/chat_window.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/chat/chat_texts.h"
#include "gui_support.h"
#include "scoped_env.h"
#include "sim_session.h"
#include "window_frame.h"

namespace velmora::testing {
namespace {

using namespace std::string_literals;
using chat::controls;
using chat::CTX;
using Texts = std::vector<std::string>;

// The own address in both fixtures: the service or the session supplies it, each registration
// carries it, and it is the sender name on sent messages.
constexpr char kOwnAddress[] = "7e3a9c51d2";
// The network at index 0, so the one selected after start-up; kLab is at index 1. Tests switch
// between them by index and compare by id.
constexpr char kOffice[] = "8056c2e21c000001";
constexpr char kLab[] = "a09acf02337b57d1";
constexpr char kAlice[] = "a1b2c3d4e5";
constexpr char kBob[] = "b0b5eed123";

// An item reads name, address, role, latency, state. Carol has no known latency, so a dash takes
// its place; a search for "ms" therefore misses her.
constexpr char kAliceItem[] = "Alice — a1b2c3d4e5 · LEAF · 14ms · DIRECT";
constexpr char kCarolItem[] = "Carol — ca401d0f1e · LEAF · — · OFFLINE";
constexpr char kBobItem[] = "bob — b0b5eed123 · LEAF · 87ms · RELAY";

// Reads the rows from the GTK model itself, so placeholders such as "No contacts" are returned
// like real items.
Texts combo_items(uiCombobox* combo) {
  Texts items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget_of(combo)));
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    // Column 0 holds the shown text. GTK hands out a newly allocated copy, which is freed below
    // once it is in the vector.
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    items.push_back(text != nullptr ? text : "");
    g_free(text);
  }
  return items;
}

// A choice the user makes: GTK runs the combo's handler.
void choose(uiCombobox* combo, int index) {
  // The index counts the rows shown at the moment: in the contact combo, a search changes which
  // contact an index means.
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget_of(combo)), index);
}

std::string label(uiLabel* l) {
  return take_text(uiLabelText(l));
}

std::string thread_view_text() {
  return take_text(uiMultilineEntryText(controls().thread_view));
}

// A disagreement between the two controls is recorded as a failure but does not stop the caller,
// since a fatal assertion cannot be used in a function that returns a value.
bool send_enabled() {
  const bool button = uiControlEnabled(uiControl(controls().send_button)) != 0;
  const bool compose = uiControlEnabled(uiControl(controls().compose_entry)) != 0;
  EXPECT_EQ(button, compose) << "Send and the compose box change together";
  return button && compose;
}

// The body comes before the name here, the reverse of the order in ChatIncoming, so most tests can
// leave the name out. The default time of 0 ms shows as "Jan 01 00:00", and 60'000 ms shows as
// 00:01.
ChatIncoming incoming(std::string network, std::string sender, std::string body,
                      std::int64_t at_ms = 0, std::string name = "Alice") {
  return {std::move(network), std::move(sender), std::move(name), std::move(body), at_ms};
}

// The window over a context whose channels the test holds the other ends
// of; each test gives it a client.
class ChatWindowFixture : public ::testing::Test {
 protected:
  // Both must be gone after every test: ChatWindowAbsent asserts that neither a window nor a
  // context is left over.
  void TearDown() override {
    chat::destroy_window();
    CTX.reset();
  }

  // Start-up steps 4 to 7.
  void start(ServiceSession service) {
    // Each channel is split between the two sides. The context gets the sending end of the
    // commands and the receiving end of the events; the test keeps the opposite ends and so plays
    // the hub.
    auto [commands_in, commands_out] = make_channel<HubCommand>();
    auto [events_in, events_out] = make_channel<HubEvent>();
    commands = commands_out;
    events = events_in;
    // The context comes before the fills, which read the session from it, and the networks come
    // before the contacts, because the contacts listed are those of the selected network. With a
    // network selected, this sequence leaves one HubRegister on the command channel.
    CTX = std::make_unique<ChatContext>(commands_in, events_out, std::move(service));
    chat::build_window();
    chat::fill_network_combo();
    chat::refill_peer_combo();
  }
  // A session that reached a service with no networks and asks nothing more.
  static ServiceSession session_without_service() {
    return ServiceSession::without_service(kOwnAddress);
  }

  // A timer turn, then the slices it queued for what it left.
  void deliver(std::vector<HubEvent> list) {
    // Everything is queued before the timer runs, so the list is handled as one burst and not
    // event by event.
    for (HubEvent& e : list) events.send(std::move(e));
    // A nonzero result keeps the timer going; zero would stop it, and later events would never be
    // read.
    EXPECT_NE(chat::on_timer(nullptr), 0);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  // Empties the channel, so each call returns only the commands since the call before. Tests also
  // call it just to throw away the start-up registration.
  std::vector<HubCommand> sent() {
    std::vector<HubCommand> out;
    while (auto c = commands.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // The old text is removed with backspaces before the new text is typed, so the search passes
  // through the empty text on the way. What a new search can keep is the selection those steps
  // left, not always the one the last full query had.
  void search(std::string_view text) {
    GtkWidget* entry = widget_of(controls().search_entry);
    while (gtk_entry_get_text_length(GTK_ENTRY(entry)) > 0) backspace_in(entry);
    type_into(entry, text);
  }
  void compose(const std::string& text) {
    uiMultilineEntrySetText(controls().compose_entry, text.c_str());
  }
  std::string compose_text() { return take_text(uiMultilineEntryText(controls().compose_entry)); }
  void click_send() { gtk_button_clicked(GTK_BUTTON(widget_of(controls().send_button))); }

  HubCommandReceiver commands;
  HubEventSender events;
};

// Against the demo service: three networks, three contacts on each.
class ChatWindowTest : public ChatWindowFixture {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a window that
    // was never built.
    ASSERT_TRUE(sim.running()) << "velmora-sim did not start";
    ServiceSession service = synced_session(sim, home.path());
    ASSERT_TRUE(service.reachable());
    start(std::move(service));
  }

  void serve_no_peers() {
    // Only later requests for contacts get the empty list. The combo keeps its rows until the
    // network handler asks again, and the override lasts until clear_overrides.
    sim.override_answer(Json{{"path", "app/api/peers"}, {"status", 200}, {"body", "[]"}});
  }

  // Every test has a process of its own, so overrides and recorded requests do not carry over. As
  // a member it outlives TearDown, which drops the context and its session while the service still
  // runs.
  SimProcess sim{{"--scenario", "demo"}};
  TempDir home;
};

// The children of a box, in order, with whether each stretches.
std::vector<std::pair<GtkWidget*, bool>> box_children(GtkWidget* box) {
  std::vector<std::pair<GtkWidget*, bool>> out;
  // The list is a new one that must be freed, but the widgets in it still belong to the box.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = children; l != nullptr; l = l->next) {
    gboolean expand = FALSE;
    gtk_box_query_child_packing(GTK_BOX(box), GTK_WIDGET(l->data), &expand, nullptr, nullptr,
                                nullptr);
    out.emplace_back(GTK_WIDGET(l->data), expand != FALSE);
  }
  g_list_free(children);
  return out;
}

// The order of the checks matters: boxes are recognised before the search for a text view, or each
// box around the conversation would itself be called "text". A widget of no expected kind gives
// its GTK type name, so it stands out in a failed comparison.
std::string describe(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return "label \""s + gtk_label_get_text(GTK_LABEL(w)) + "\"";
  if (GTK_IS_COMBO_BOX(w)) return "combo";
  if (GTK_IS_ENTRY(w)) return "entry";
  if (GTK_IS_BUTTON(w)) {
    std::string shown = gtk_button_get_label(GTK_BUTTON(w));
    std::erase(shown, '_');  // the access key's mark
    return "button \""s + shown + "\"";
  }
  if (GTK_IS_BOX(w)) {
    const bool vertical =
        gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) == GTK_ORIENTATION_VERTICAL;
    return std::string(vertical ? "vbox" : "hbox") +
           (gtk_box_get_spacing(GTK_BOX(w)) > 0 ? "" : " unpadded");
  }
  if (!descendants_of_type(w, GTK_TYPE_TEXT_VIEW).empty()) return "text";
  return G_OBJECT_TYPE_NAME(w);
}

// The layout below `box` as lines indented by depth; " *" marks a stretchy
// child.
void describe_tree(GtkWidget* box, const std::string& path, Texts& out) {
  // Writes the children only; the caller writes the line for `box` itself. Two spaces are added
  // for each level, so the network combo, a stretchy child of a box inside the main box, becomes "
  // combo *".
  for (const auto& [child, stretchy] : box_children(box)) {
    const std::string name = describe(child);
    out.push_back(path + name + (stretchy ? " *" : ""));
    if (GTK_IS_BOX(child)) describe_tree(child, path + "  ", out);
  }
}

TEST(ChatWindowLayout, WidgetsInTheirBoxesWithTheirTextsBeforeAnyFill) {
  chat::build_window();
  EXPECT_EQ(testing::frame_of(controls().main_window),
            (testing::WindowFrame{"Velmora", 960, 640, true, true}));

  // The main box is reached as the parent of a label known to be directly in it, since the
  // controls are taken here as leaves and not as boxes.
  GtkWidget* main_box = gtk_widget_get_parent(widget_of(controls().core_status_label));
  ASSERT_TRUE(GTK_IS_BOX(main_box));
  Texts tree{describe(main_box)};
  describe_tree(main_box, "  ", tree);
  EXPECT_EQ(tree, (Texts{
                      "vbox",
                      "  label \"Velmora\"",
                      "  label \"Connecting to ZuzUvu…\"",
                      "  hbox",
                      "    label \"Network\"",
                      "    combo *",
                      "  hbox *",
                      "    vbox",
                      "      label \"Secure Chat\"",
                      "      label \"CONTACTS\"",
                      "      label \"Velmora core · same network as velmora-cli\"",
                      "      label \"\"",
                      "      label \"Search\"",
                      "      entry",
                      "      combo *",
                      "      label \"\"",
                      "    vbox *",
                      "      label \"Select a contact\"",
                      "      text *",
                      "      text",
                      "      button \"Send\"",
                  }));

  EXPECT_EQ(uiMultilineEntryReadOnly(controls().thread_view), 1);
  EXPECT_EQ(uiMultilineEntryReadOnly(controls().compose_entry), 0);
  // No network, contact or connection is there yet. This test sets no context either, so building
  // the window must not depend on one.
  EXPECT_FALSE(send_enabled());
  EXPECT_EQ(uiComboboxNumItems(controls().network_combo), 0);
  EXPECT_EQ(uiComboboxNumItems(controls().peer_combo), 0);

  // Names for assistive technologies; the visible texts stay as they are.
  GtkWidget* thread_text_view =
      descendants_of_type(widget_of(controls().thread_view), GTK_TYPE_TEXT_VIEW).at(0);
  GtkWidget* compose_text_view =
      descendants_of_type(widget_of(controls().compose_entry), GTK_TYPE_TEXT_VIEW).at(0);
  EXPECT_EQ(accessible_name(thread_text_view), "Conversation");
  EXPECT_EQ(accessible_name(compose_text_view), "Message");
  EXPECT_EQ(accessible_name(widget_of(controls().search_entry)), "Search");
  EXPECT_EQ(accessible_name(widget_of(controls().network_combo)), "Network");
  EXPECT_EQ(accessible_name(widget_of(controls().peer_combo)), "Contacts");
  EXPECT_EQ(accessible_name(widget_of(controls().send_button)), "Send");
  // No fixture tears this window down, and the next test builds its own.
  chat::destroy_window();
}

TEST_F(ChatWindowTest, StartUpListsNetworksAndContactsAndRegisters) {
  EXPECT_EQ(combo_items(controls().network_combo),
            (Texts{"office (8056c2e21c000001)", "lab (a09acf02337b57d1) — REQUESTING_CONFIGURATION",
                   "partner-sso (c7d8e9f0a1b2c3d4) — AUTHENTICATION_REQUIRED"}));
  EXPECT_EQ(uiComboboxSelected(controls().network_combo), 0);
  EXPECT_EQ(CTX->network_index, 0);
  EXPECT_EQ(combo_items(controls().peer_combo), (Texts{kAliceItem, kCarolItem, kBobItem}));
  EXPECT_EQ(uiComboboxSelected(controls().peer_combo), 0);
  // The address and the combo's index are kept separately. The address is what survives a refill,
  // while the index is worked out again from the rows shown.
  EXPECT_EQ(CTX->selected_address, kAlice);

  EXPECT_EQ(label(controls().core_status_label),
            "Velmora online: 7e3a9c51d2 · 8056c2e21c000001 · 3 peers · auth token OK");
  EXPECT_EQ(label(controls().network_banner_label),
            "office (8056c2e21c000001) · 3 contacts · 3 VL1 peers from core");
  EXPECT_EQ(label(controls().selected_label), "Selected: Alice (a1b2c3d4e5) on 8056c2e21c000001");
  EXPECT_EQ(label(controls().thread_header_label), "Alice · a1b2c3d4e5 · 8056c2e21c000001");
  EXPECT_EQ(thread_view_text(), "No messages yet — start the conversation");
  EXPECT_FALSE(send_enabled());  // the hub has not connected yet

  const std::vector<HubCommand> commands_sent = sent();
  ASSERT_EQ(commands_sent.size(), 1U);
  // If the command were of another kind, std::get would throw and the test would fail here.
  const auto& reg = std::get<HubRegister>(commands_sent[0]);
  EXPECT_EQ(reg.address, kOwnAddress);
  EXPECT_EQ(reg.network_id, kOffice);
}

TEST_F(ChatWindowTest, SearchKeepsTheSelectionWhileItMatchesElseTakesTheFirstMatch) {
  // Starting from the last contact tells a kept selection apart from a fallback to the first row.
  choose(controls().peer_combo, 2);
  ASSERT_EQ(CTX->selected_address, kBob);
  // The steps build on each other, each starting from the selection the one before left. For "b",
  // Alice matches by her address a1b2c3d4e5 and Carol by nothing, so bob moves from row 2 to row 1
  // and stays selected. After "offline" has moved the selection to Carol, clearing the search
  // keeps her, now at row 1.
  struct Step {
    const char* query;
    Texts items;
    int index;  // selected in the combo
    std::optional<std::string> selected;
  } steps[] = {
      {"b", {kAliceItem, kBobItem}, 1, kBob},      // bob still matches: kept
      {"  B0B5 ", {kBobItem}, 0, kBob},            // trimmed, any case
      {"RELAY", {kBobItem}, 0, kBob},              // by state word
      {"ms", {kAliceItem, kBobItem}, 1, kBob},     // a known latency
      {"offline", {kCarolItem}, 0, "ca401d0f1e"},  // bob gone: the first match
      {"", {kAliceItem, kCarolItem, kBobItem}, 1, "ca401d0f1e"},
      {"zzz", {"No matches"}, 0, std::nullopt},
      {"", {kAliceItem, kCarolItem, kBobItem}, 0, kAlice},  // nothing to keep: the first
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.query);
    search(step.query);
    // The context holds the text as typed, blanks and case included; trimming and case folding
    // apply only to the matching.
    EXPECT_EQ(CTX->search_text, step.query);
    EXPECT_EQ(combo_items(controls().peer_combo), step.items);
    EXPECT_EQ(uiComboboxSelected(controls().peer_combo), step.index);
    EXPECT_EQ(CTX->selected_address, step.selected);
    // With no contact selected the header still names the network, so the user can tell an empty
    // search result from having no network.
    if (!step.selected) {
      EXPECT_EQ(label(controls().selected_label), "");
      EXPECT_EQ(label(controls().thread_header_label), "Select a contact on 8056c2e21c000001");
      EXPECT_EQ(thread_view_text(), "Choose a contact from the list");
    }
  }
}

TEST_F(ChatWindowTest, AContactListedTwiceKeepsItsFirstEntrySelected) {
  // The two addresses differ only in case, so both stand for the same contact and a lookup by
  // address can find either row.
  sim.override_answer(Json{{"path", "app/api/peers"},
                           {"status", 200},
                           {"body", R"([{"address":"dddddddddd"},{"address":"DDDDDDDDDD"}])"}});
  chat::on_network_changed(controls().network_combo, nullptr);
  ASSERT_EQ(uiComboboxNumItems(controls().peer_combo), 2);
  ASSERT_EQ(uiComboboxSelected(controls().peer_combo), 0);
  // Both rows match, and the refill has to find the selection again by address. Stopping at the
  // first hit gives row 0; going on to the last would give row 1 and make the selection jump.
  search("d");
  EXPECT_EQ(uiComboboxSelected(controls().peer_combo), 0);
  EXPECT_EQ(CTX->selected_address, "dddddddddd");
}

TEST_F(ChatWindowTest, SendIsPossibleExactlyWhenConnectedWithANetworkAndAContact) {
  EXPECT_FALSE(send_enabled());
  deliver({HubConnected{}});
  EXPECT_TRUE(send_enabled());
  search("no such contact");
  EXPECT_FALSE(send_enabled());
  search("");
  EXPECT_TRUE(send_enabled());
  deliver({HubDisconnected{}});
  EXPECT_FALSE(send_enabled());
  // Events in one turn apply in order, so the last one decides: a drop followed by a reconnect
  // ends as connected.
  deliver({HubDisconnected{}, HubConnected{}});
  EXPECT_TRUE(send_enabled());

  // The override comes before the switch, because the switch is what fetches lab's contacts.
  serve_no_peers();
  choose(controls().network_combo, 1);  // lab: nobody listed there now
  EXPECT_EQ(combo_items(controls().peer_combo), (Texts{"No contacts"}));
  EXPECT_FALSE(send_enabled());
  sim.clear_overrides();
  choose(controls().network_combo, 0);
  // No new HubConnected was needed: the connection state outlasts a change of network, and only
  // the missing contact had blocked sending.
  EXPECT_TRUE(send_enabled());

  // Another contact chosen by hand: still possible.
  choose(controls().peer_combo, 1);
  EXPECT_EQ(CTX->selected_address, "ca401d0f1e");
  EXPECT_TRUE(send_enabled());
}

TEST_F(ChatWindowTest, ConnectedRegistersOnTheSelectedNetworkEachTime) {
  // Drops the start-up registration, so that only those caused by the events below are counted.
  sent();
  deliver({HubConnected{}, HubDisconnected{}, HubConnected{}});
  const std::vector<HubCommand> commands_sent = sent();
  // One for each HubConnected and none for the disconnect between them. A new connection has to
  // register again even though the address and network are unchanged.
  ASSERT_EQ(commands_sent.size(), 2U);
  for (const HubCommand& c : commands_sent) {
    EXPECT_EQ(std::get<HubRegister>(c).address, kOwnAddress);
    EXPECT_EQ(std::get<HubRegister>(c).network_id, kOffice);
  }
}

TEST_F(ChatWindowTest, SendPutsTheTrimmedMessageOnTheChannelAndShowsIt) {
  deliver({HubConnected{}});
  sent();
  // The last entry is white space outside ASCII, so the blank check has to use the same wide
  // notion of white space as the trimming.
  for (const std::string blank : {"", "   ", " \n\t ", "\xC2\xA0\xE2\x80\xA8"}) {
    compose(blank);
    click_send();
    EXPECT_EQ(compose_text(), blank) << "a blank message stays in the compose box";
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(thread_view_text(), "No messages yet — start the conversation");

  // Only the ends are trimmed: the two leading spaces and the closing space and newline go, while
  // the newline between the lines is part of the message and stays.
  compose("  hello\nsecond line \n");
  click_send();
  const std::vector<HubCommand> commands_sent = sent();
  ASSERT_EQ(commands_sent.size(), 1U);
  const auto& message = std::get<HubSend>(commands_sent[0]);
  EXPECT_EQ(message.network_id, kOffice);
  EXPECT_EQ(message.target_id, kAlice);
  EXPECT_EQ(message.sender_name, kOwnAddress);
  EXPECT_EQ(message.body, "hello\nsecond line");
  EXPECT_EQ(compose_text(), "");
  const Thread& thread = CTX->conversations.thread_for(kAlice).messages;
  // Fatal, because the expected text below reads thread[0]. Its time is the moment of sending, so
  // it is taken from the stored message. The second line is indented by four spaces, which keeps
  // it from looking like a message of its own.
  ASSERT_EQ(thread.size(), 1U);
  EXPECT_EQ(thread_view_text(),
            "[" + format_message_time(thread[0].at_ms) + "] 7e3a9c51d2: hello\n    second line\n");
}

TEST_F(ChatWindowTest, IncomingMessagesGoToTheirSendersThreadOnTheSelectedNetworkOnly) {
  // One burst covers each way a message can go. The first and third reach Alice's thread, since
  // the upper-case sender is the same address as hers. The second names a network that is not
  // selected, the fourth goes to a thread that is not shown, and the fifth comes from someone who
  // is not a contact.
  deliver({
      ChatIncoming(incoming(kOffice, kAlice, "one")),
      ChatIncoming(incoming(kLab, kAlice, "for another network")),
      ChatIncoming(incoming(kOffice, "A1B2C3D4E5", "two", 60'000)),
      ChatIncoming(incoming(kOffice, kBob, "to bob's thread", 0, "bob")),
      ChatIncoming(incoming(kOffice, "ffffffffff", "a stranger", 0, "who")),
  });
  EXPECT_EQ(thread_view_text(),
            "[Jan 01 00:00] Alice: one\n"
            "[Jan 01 00:01] Alice: two\n");
  EXPECT_EQ(CTX->conversations.thread_for(kBob).messages.size(), 1U);
  // A stranger's message could never be shown: it is not kept.
  EXPECT_EQ(CTX->conversations.find("ffffffffff"), nullptr);

  choose(controls().peer_combo, 2);
  EXPECT_EQ(thread_view_text(), "[Jan 01 00:00] bob: to bob's thread\n");

  // The dropped message is nowhere, and switching networks clears the rest.
  choose(controls().network_combo, 1);
  // The threads are emptied, not merely hidden, which is why going back to office below shows no
  // old messages.
  for (const auto& [peer, thread] : CTX->conversations.threads) {
    EXPECT_TRUE(thread.messages.empty()) << peer;
  }
  EXPECT_EQ(thread_view_text(), "No messages yet — start the conversation");
  choose(controls().network_combo, 0);
  EXPECT_EQ(thread_view_text(), "No messages yet — start the conversation");
  const std::vector<HubCommand> commands_sent = sent();
  ASSERT_EQ(commands_sent.size(), 3U);  // start-up, lab, office
  EXPECT_EQ(std::get<HubRegister>(commands_sent[1]).network_id, kLab);
  EXPECT_EQ(std::get<HubRegister>(commands_sent[2]).network_id, kOffice);
}

TEST_F(ChatWindowTest, PickingTheSameNetworkAgainRefreshesAndClearsTheConversation) {
  deliver({ChatIncoming(incoming(kOffice, kAlice, "hi"))});
  ASSERT_NE(thread_view_text(), "No messages yet — start the conversation");
  // Forgets the start-up requests, so the count below covers the handler's own.
  sim.clear_requests();
  // GTK runs no handler for the item already selected; the handler itself
  // does what a fresh pick would.
  chat::on_network_changed(controls().network_combo, nullptr);
  EXPECT_EQ(thread_view_text(), "No messages yet — start the conversation");
  EXPECT_EQ(sim.requests().size(), 2U);  // contacts and peers again
}

TEST_F(ChatWindowTest, ANulInAMessageShowsAsAReplacementCharacterInItsLineOnly) {
  // The s suffix matters: as a plain C string the body would end at the NUL and arrive as "bad".
  // The text goes to the view as a C string too, so a NUL left in it would cut off the rest of
  // that line and everything after it.
  deliver({
      ChatIncoming(incoming(kOffice, kAlice, "before")),
      ChatIncoming(incoming(kOffice, kAlice, "bad\0body"s)),
      ChatIncoming(incoming(kOffice, kAlice, "after")),
  });
  EXPECT_EQ(thread_view_text(),
            "[Jan 01 00:00] Alice: before\n"
            "[Jan 01 00:00] Alice: bad\uFFFDbody\n"
            "[Jan 01 00:00] Alice: after\n");
}

TEST_F(ChatWindowTest, MessageTimesAreUtcWhateverTheTimeZone) {
  // Tokyo is nine hours ahead of UTC, so a time formatted as local would show 09:00 instead of
  // 00:00. The tzset call makes the C library take up the changed variable.
  const ScopedEnv tz("TZ", "Asia/Tokyo");
  tzset();
  deliver({ChatIncoming(incoming(kOffice, kAlice, "at the epoch"))});
  EXPECT_EQ(thread_view_text(), "[Jan 01 00:00] Alice: at the epoch\n");
  tzset();  // TZ is restored when `tz` goes; tzset runs again in the next test
}

TEST_F(ChatWindowTest, MessageTimesUseEnglishMonthsWhateverTheLocale) {
  const char* installed = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8",
                           "ja_JP.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
    // For a locale that is not installed, setlocale returns null and changes nothing, so the loop
    // simply goes on to the next name.
    if (setlocale(LC_TIME, name) != nullptr) {
      installed = name;
      break;
    }
  }
  if (installed == nullptr) {
    GTEST_SKIP() << "no non-English locale is installed (locale -a lists only C and POSIX)";
  }
  const ScopedEnv tz("TZ", "Asia/Tokyo");
  tzset();
  deliver({ChatIncoming(incoming(kOffice, kAlice, "at the epoch"))});
  EXPECT_EQ(thread_view_text(), "[Jan 01 00:00] Alice: at the epoch\n") << installed;
  // The locale belongs to the whole process and would otherwise stay in force for later tests.
  setlocale(LC_TIME, "C");
}

// Counts what is done to the conversation view's text.
struct BufferEdits {
  explicit BufferEdits(GtkWidget* thread_view)
      : buffer(gtk_text_view_get_buffer(
            GTK_TEXT_VIEW(descendants_of_type(thread_view, GTK_TYPE_TEXT_VIEW).at(0)))) {
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK needs. The
    // last parameter is the user data given at connection, here the address of the counter.
    const auto count =
        G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, gpointer, int, int* n) { ++*n; });
    inserted_id = g_signal_connect(buffer, "insert-text", count, &inserted);
    deleted_id = g_signal_connect(
        buffer, "delete-range",
        G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, GtkTextIter*, int* n) { ++*n; }), &deleted);
  }
  // The handlers hold pointers to this object's counters, so they must go before it does. The
  // buffer must still exist then; a local in a test body is destroyed before TearDown removes the
  // window.
  ~BufferEdits() {
    g_signal_handler_disconnect(buffer, inserted_id);
    g_signal_handler_disconnect(buffer, deleted_id);
  }
  void reset() { inserted = deleted = 0; }

  GtkTextBuffer* buffer;
  int inserted = 0;
  int deleted = 0;
  gulong inserted_id = 0;
  gulong deleted_id = 0;
};

// Formats the whole kept thread afresh. Comparing the view with it shows that step-by-step
// appending and trimming end in the same text as a full redraw.
std::string shown_conversation_text(const std::string& address) {
  return thread_text(CTX->conversations.thread_for(address).messages);
}

TEST_F(ChatWindowTest, ABurstForTheShownContactIsAppendedAndTheBoundTrimsTheStart) {
  BufferEdits edits(widget_of(controls().thread_view));
  deliver({ChatIncoming(incoming(kOffice, kAlice, "one"))});
  EXPECT_EQ(edits.deleted, 1);  // the empty-conversation text went
  EXPECT_EQ(thread_view_text(), "[Jan 01 00:00] Alice: one\n");

  // Up to the bound: only appended.
  std::vector<HubEvent> burst;
  // Starts at 1 because the message "one" is already there, so the thread ends exactly at the
  // bound with nothing dropped yet.
  for (std::size_t i = 1; i < kConversationBound; ++i) {
    burst.emplace_back(incoming(kOffice, kAlice, std::to_string(i)));
  }
  edits.reset();
  deliver(std::move(burst));
  EXPECT_EQ(edits.deleted, 0);
  // How many inserts a burst takes is left open, since it may be drawn in several pieces; what
  // counts is that nothing was deleted.
  EXPECT_GE(edits.inserted, 1);
  std::string text = thread_view_text();
  EXPECT_EQ(text, shown_conversation_text(kAlice));
  // Each body here is a single line and each message ends in a newline, so the newlines count the
  // messages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kConversationBound));

  // Past it the oldest lines go from the start: the kept messages only.
  edits.reset();
  deliver({ChatIncoming(incoming(kOffice, kAlice, "over the bound"))});
  EXPECT_GE(edits.deleted, 1);
  text = thread_view_text();
  EXPECT_EQ(text, shown_conversation_text(kAlice));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kConversationBound));
  // The message "one" was the oldest and has gone, which leaves the one with the body "1" at the
  // top.
  EXPECT_TRUE(text.starts_with("[Jan 01 00:00] Alice: 1\n"));
  EXPECT_TRUE(text.ends_with("Alice: over the bound\n"));
  EXPECT_EQ(edits.deleted, 1);  // one line removed, nothing rewritten

  // Messages for other threads, or from strangers, draw nothing.
  edits.reset();
  deliver({ChatIncoming(incoming(kOffice, kBob, "to bob")),
           ChatIncoming(incoming(kLab, kAlice, "elsewhere")),
           ChatIncoming(incoming(kOffice, "ffffffffff", "a stranger"))});
  // A redraw with identical text would also be counted here, so this proves the view was left
  // alone.
  EXPECT_EQ(edits.inserted + edits.deleted, 0);
}

TEST_F(ChatWindowTest, AFloodIsWorkedOffInSlicesThatLeaveTheMainLoopInBetween) {
  constexpr std::size_t kFlood = 200'000;
  for (std::size_t i = 0; i < kFlood; ++i) {
    // Sent without deliver, which would run the main loop to the end and hide the state after a
    // single turn.
    events.send(ChatIncoming(incoming(kOffice, kAlice, std::to_string(i))));
  }
  EXPECT_NE(chat::on_timer(nullptr), 0);
  // The reference is held across the later turns. Dropped and kept messages together give the
  // number received so far, which the kept ones alone could not show once the bound is passed.
  const Conversation& alice = CTX->conversations.thread_for(kAlice);
  // One turn takes a slice only; the rest is queued for later turns.
  EXPECT_LT(alice.dropped + alice.messages.size(), kFlood);
  // Work has to be waiting in the main loop itself, or the leftover events would lie there until
  // the next timer turn.
  EXPECT_TRUE(gtk_events_pending());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  EXPECT_EQ(alice.dropped + alice.messages.size(), kFlood);
  const std::string text = thread_view_text();
  EXPECT_EQ(text, shown_conversation_text(kAlice));
  EXPECT_TRUE(text.ends_with("Alice: " + std::to_string(kFlood - 1) + "\n"));
}

TEST_F(ChatWindowTest, NamesAndBodiesCannotReorderTheirLine) {
  // The name, the last argument, opens a right-to-left override and never closes it. The expected
  // text closes it with U+202C and wraps the name in an isolate, U+2068 to U+2069. The Hebrew body
  // opens nothing, so it only gets the isolate. Either way the time and the colon keep their
  // places.
  deliver({ChatIncoming(incoming(kOffice, kAlice, "\u05E9\u05DC\u05D5\u05DD", 0, "\u202EecilA"))});
  EXPECT_EQ(thread_view_text(),
            "[Jan 01 00:00] \u2068\u202EecilA\u202C\u2069: \u2068\u05E9\u05DC\u05D5\u05DD\u2069\n");
}

class ChatWindowWithoutNetworks : public ChatWindowFixture {
 protected:
  void SetUp() override { start(session_without_service()); }
};

TEST_F(ChatWindowWithoutNetworks, SaysSoEverywhereAndNeverEnablesSending) {
  EXPECT_EQ(combo_items(controls().network_combo), (Texts{"No networks joined"}));
  EXPECT_EQ(uiComboboxSelected(controls().network_combo), 0);
  // The placeholder is row 0 of the combo, but the context records -1, so the selected row alone
  // does not prove that there is a network.
  EXPECT_EQ(CTX->network_index, -1);
  EXPECT_EQ(combo_items(controls().peer_combo), (Texts{"No contacts"}));
  EXPECT_EQ(label(controls().thread_header_label), "Join a network to start secure chat");
  EXPECT_EQ(label(controls().network_banner_label), "No network — join one from the tray menu");
  EXPECT_EQ(label(controls().core_status_label),
            "Velmora online: 7e3a9c51d2 · no network · 0 peers · auth token OK");
  EXPECT_EQ(thread_view_text(), "Choose a contact from the list");
  deliver({HubConnected{}});
  EXPECT_FALSE(send_enabled());
  // Choosing the placeholder selects index 0 of no choices: still nothing.
  chat::on_network_changed(controls().network_combo, nullptr);
  EXPECT_EQ(CTX->network_index, 0);
  EXPECT_EQ(label(controls().thread_header_label), "Join a network to start secure chat");
  EXPECT_TRUE(sent().empty());  // no network: nothing to register
}

TEST(ChatWindowAbsent, HandlersDoNothingWithoutTheWindowOrTheContext) {
  // Preconditions: a window or context left by an earlier test would make the calls below do real
  // work and prove nothing about the missing case.
  ASSERT_EQ(controls().main_window, nullptr);
  ASSERT_FALSE(CTX);
  chat::on_network_changed(nullptr, nullptr);
  chat::on_search_changed(nullptr, nullptr);
  chat::on_peer_changed(nullptr, nullptr);
  chat::on_send_clicked(nullptr, nullptr);
  chat::refill_peer_combo();
  chat::refill_peer_combo_filtered();
  chat::render_thread();
  chat::update_thread_header();
  chat::update_selected_label();
  chat::update_send_enabled();
  chat::set_label(nullptr, "text");
  // The timer keeps running even with nothing to update.
  EXPECT_NE(chat::on_timer(nullptr), 0);
}

TEST(ChatLabels, ANulEmptiesTheLabel) {
  uiLabel* l = uiNewLabel("before");
  // The whole label becomes empty, where a C string would have shown the cut-off "Selected: Al".
  // The second call shows that the label is still usable afterwards.
  chat::set_label(l, "Selected: Al\0ice"s);
  EXPECT_EQ(label(l), "");
  chat::set_label(l, "Selected: Alice");
  EXPECT_EQ(label(l), "Selected: Alice");
  uiControlDestroy(uiControl(l));
}

// No stand-in service here: a death test's child would leave it running
// with the child's standard error open, and the parent would wait for it.
using ChatWindowExit = ChatWindowWithoutNetworks;

// Each statement runs in a child process, so an exit there, or a quit handler installed there,
// leaves this process and its window as they were. The pattern "^$" also demands that nothing is
// written to standard error.
TEST_F(ChatWindowExit, EveryWayOutEndsWithStatusZeroAtOnce) {
  EXPECT_EXIT(chat::on_should_quit(nullptr), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        uiOnShouldQuit(chat::on_should_quit, nullptr);
        uiRequestQuit();
      },
      ::testing::ExitedWithCode(0), "^$");
  // GTK 3 handles the close request from the main loop, so the loop has to turn. It has no end of
  // its own: only the exit in the close handler finishes the child.
  EXPECT_EXIT(
      {
        uiControlShow(uiControl(controls().main_window));
        gtk_window_close(GTK_WINDOW(widget_of(controls().main_window)));
        for (;;) gtk_main_iteration_do(TRUE);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace velmora::testing
