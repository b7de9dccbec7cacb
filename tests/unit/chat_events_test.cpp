// What the hub's events change in the chat's state, without a window: the
// connection, which messages are kept, the bound on a conversation, the
// conversation view kept in step by appending, and draining in slices.
#include "core/chat/chat_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/chat/chat_texts.h"
#include "core/chat/message_notices.h"
#include "core/chat/thread_view.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using Kind = ThreadViewEdit::Kind;

constexpr char kOffice[] = "8056c2e21c000001";
constexpr char kLab[] = "a09acf02337b57d1";
constexpr char kAlice[] = "a1b2c3d4e5";
constexpr char kBob[] = "b0b5eed123";
// Not among the fixture's contacts, so messages from this address are the ones to drop.
constexpr char kStranger[] = "ffffffffff";

// The defaults describe a message from Alice on the office network, so a case spells out only what
// differs.
ChatIncoming from(std::string sender, std::string body, std::string name = "Alice",
                  std::string network = kOffice) {
  return {std::move(network), std::move(sender), std::move(name), std::move(body), 0};
}

// A context on the office network with Alice (selected) and Bob listed; the
// test holds the other ends of both channels.
class ChatEvents : public ::testing::Test {
 protected:
  ChatEvents() { reset(); }

  // Also called between the cases of a table: new channels and a new context leave no message,
  // view state or selection of the case before.
  void reset() {
    auto [commands_end, commands_out] = make_channel<HubCommand>();
    auto [events_in, events_end] = make_channel<HubEvent>();
    commands = commands_out;
    events = events_in;
    // There is no service behind this session, only the address given here, which is the one a
    // Register carries.
    ctx = std::make_unique<ChatContext>(commands_end, events_end,
                                        ServiceSession::without_service("7e3a9c51d2"));
    ctx->network_choices = {{kOffice, "office"}, {kLab, "lab"}};
    ctx->network_index = 0;
    ctx->peers = {{kAlice, "Alice", "a1b2c3d4e5 · LEAF · 14ms · DIRECT"},
                  {kBob, "bob", "b0b5eed123 · LEAF · 87ms · RELAY"}};
    ctx->selected_address = kAlice;
  }

  // Empties the channel without waiting, so each call returns the commands sent since the last
  // one.
  std::vector<HubCommand> sent() {
    std::vector<HubCommand> out;
    while (auto c = commands.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Gives 0 both for a missing and for an empty conversation; a test that must tell them apart
  // looks at the threads itself.
  std::size_t kept(const std::string& peer) const {
    const Conversation* c = ctx->conversations.find(peer);
    return c == nullptr ? 0 : c->messages.size();
  }

  std::unique_ptr<ChatContext> ctx;
  HubCommandReceiver commands;
  HubEventSender events;
};

TEST_F(ChatEvents, ConnectedRegistersOnTheSelectedNetworkAndDisconnectedClears) {
  HubEventEffect effect = apply_hub_event(*ctx, HubConnected{});
  EXPECT_TRUE(ctx->hub_connected);
  EXPECT_TRUE(effect.connection_changed);
  EXPECT_FALSE(effect.shown_thread_changed);
  std::vector<HubCommand> commands_sent = sent();
  ASSERT_EQ(commands_sent.size(), 1U);
  EXPECT_EQ(std::get<HubRegister>(commands_sent[0]).address, "7e3a9c51d2");
  EXPECT_EQ(std::get<HubRegister>(commands_sent[0]).network_id, kOffice);

  effect = apply_hub_event(*ctx, HubDisconnected{});
  EXPECT_FALSE(ctx->hub_connected);
  EXPECT_TRUE(effect.connection_changed);

  ctx->network_index = -1;  // no network: nothing to register on
  // The flag follows the connection even with no network selected; only the Register is held back.
  apply_hub_event(*ctx, HubConnected{});
  EXPECT_TRUE(ctx->hub_connected);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ChatEvents, OnlyMessagesFromListedContactsOnTheSelectedNetworkAreKept) {
  struct Case {
    ChatIncoming message;
    bool shown;  // the selected contact's conversation changed
  } cases[] = {
      {from(kAlice, "one"), true},
      {from("A1B2C3D4E5", "upper-case sender"), true},
      {from(kBob, "to bob", "bob"), false},
      {from(kStranger, "a stranger"), false},
      {from("", "nobody"), false},
      {from(kAlice, "another network", "Alice", kLab), false},
      {from(kAlice, "network in upper case", "Alice", "8056C2E21C000001"), false},
  };
  // The cases share one context, so the counts after the loop are sums: two messages for Alice,
  // one sent in upper case, and one for Bob.
  for (const Case& c : cases) {
    const HubEventEffect effect = apply_hub_event(*ctx, c.message);
    // Bob's message is kept and still gives false here, because the effect speaks of the selected
    // contact's conversation, not of storage.
    EXPECT_EQ(effect.shown_thread_changed, c.shown) << c.message.body;
    EXPECT_FALSE(effect.connection_changed);
  }
  EXPECT_EQ(kept(kAlice), 2U);
  EXPECT_EQ(kept(kBob), 1U);
  // A stranger's message is not stored at all: no conversation is created.
  EXPECT_EQ(ctx->conversations.threads.size(), 2U);
  EXPECT_EQ(ctx->conversations.find(kStranger), nullptr);

  // With no network selected nothing is kept.
  ctx->network_index = -1;
  EXPECT_FALSE(apply_hub_event(*ctx, from(kAlice, "no network")).shown_thread_changed);
  EXPECT_EQ(kept(kAlice), 2U);
}

TEST_F(ChatEvents, AConversationKeepsItsLatestMessagesUpToTheBound) {
  // Five over the bound: bodies "0" to "4" fall off the front, which leaves "5" as the oldest.
  const std::size_t total = kConversationBound + 5;
  for (std::size_t i = 0; i < total; ++i) {
    apply_hub_event(*ctx, from(kAlice, std::to_string(i)));
  }
  const Conversation& alice = *ctx->conversations.find(kAlice);
  ASSERT_EQ(alice.messages.size(), kConversationBound);
  EXPECT_EQ(alice.dropped, 5U);
  EXPECT_EQ(alice.messages.front().body, "5");
  EXPECT_EQ(alice.messages.back().body, std::to_string(total - 1));
}

TEST(SessionStateBound, BigMessagesAreBoundByBytesAndTheNewestIsAlwaysKept) {
  SessionState state;
  const std::string mebibyte(1 << 20, 'x');
  for (int i = 0; i < 40; ++i) state.append(kAlice, {"Alice", mebibyte, i});
  const Conversation& alice = *state.find(kAlice);
  EXPECT_LE(alice.bytes, kConversationByteBound);
  // A message's size is its name plus its body, here 5 + 1048576 = 1048581 bytes, and the
  // conversation holds as many whole messages as fit. This works while the byte bound is reached
  // before the count bound.
  EXPECT_EQ(alice.messages.size(), kConversationByteBound / (mebibyte.size() + 5));
  EXPECT_EQ(alice.messages.back().at_ms, 39);
  // Each message appended is either still held or counted as dropped, so the two always add up to
  // the total.
  EXPECT_EQ(alice.dropped + alice.messages.size(), 40U);

  // One message over the byte bound stays, alone.
  EXPECT_TRUE(state.append(kAlice, {"Alice", std::string(kConversationByteBound + 1, 'y'), 40}));
  ASSERT_EQ(state.find(kAlice)->messages.size(), 1U);
  EXPECT_EQ(state.find(kAlice)->messages.front().at_ms, 40);
  // append gave true above, where older messages had to go, and gives false here, where nothing is
  // dropped.
  EXPECT_FALSE(state.append(kBob, {"bob", "small", 0}));
}

// The view as the window keeps it: the edits applied to a text.
struct View {
  std::string text;
  // Only drawings that changed something are recorded; they tell an append from a rewrite, which
  // the text alone can't.
  std::vector<Kind> edits;

  void render(ChatContext& ctx) {
    // What was last drawn is remembered in ctx.thread_view, so each edit has to be applied once
    // and in order, or the text no longer matches what the next edit assumes.
    ThreadViewEdit edit =
        next_thread_view_edit(ctx.thread_view, selected_peer(ctx), ctx.conversations);
    if (edit.kind == Kind::Append) {
      // Removes whole code points, as the view counts them.
      std::size_t cut = 0;
      for (std::size_t removed = 0; removed < edit.remove_leading; ++removed) {
        // Steps over one lead byte and then its continuation bytes, those of the form 10xxxxxx.
        // U+05E9 is D7 A9 in UTF-8, so removing that one code point moves cut by two.
        do ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
      }
      // A count larger than the text would carry cut past its end, where substr throws; this ends
      // the drawing first.
      ASSERT_LE(cut, text.size());
      text = text.substr(cut) + edit.text;
    }
    if (edit.kind == Kind::Replace) text = edit.text;
    if (edit.kind != Kind::None) edits.push_back(edit.kind);
  }
};

// What a full rewrite shows.
std::string full_text(ChatContext& ctx) {
  // Built from the selection and the conversation alone, without ctx.thread_view, so a mistake in
  // the view's bookkeeping can't show up on both sides of the comparison.
  const std::optional<PeerEntry> contact = selected_peer(ctx);
  if (!contact) return kNoContactThreadText;
  const Conversation* conversation = ctx.conversations.find(contact->address);
  return conversation ? thread_text(conversation->messages) : std::string(kEmptyThreadText);
}

// A thread's first message replaces the placeholder text, so every list of edits starts with a
// rewrite. Drops at the bound still allow an append while part of what is shown remains; after one
// message and a burst of the bound plus one, nothing shown is left and the view is rewritten.
TEST_F(ChatEvents, TheViewAppendsWhereItCanAndAlwaysEqualsAFullRewrite) {
  using Step = std::function<void(ChatContext&)>;
  const auto message = [](std::string sender, std::string body, std::string name = "Alice") {
    // Captures by value, because the step runs long after this lambda's arguments are gone.
    return Step([=](ChatContext& c) { apply_hub_event(c, from(sender, body, name)); });
  };
  const auto burst = [](std::size_t count) {
    return Step([=](ChatContext& c) {
      for (std::size_t i = 0; i < count; ++i) apply_hub_event(c, from(kAlice, std::to_string(i)));
    });
  };
  const auto select = [](std::optional<std::string> address) {
    return Step([=](ChatContext& c) { c.selected_address = address; });
  };
  // Does to the threads what a directory refresh does, which also leaves none behind.
  const Step refresh = [](ChatContext& c) { c.conversations.threads.clear(); };
  // Cleared, and longer than before when the view next looks.
  const Step refresh_and_regrow = [](ChatContext& c) {
    // The view shows one message and the new thread has two, so by length alone this looks like
    // one message added. The edit must notice that the thread is a different one.
    c.conversations.threads.clear();
    apply_hub_event(c, from(kAlice, "a"));
    apply_hub_event(c, from(kAlice, "b"));
  };
  const Step own_message = [](ChatContext& c) {
    // Goes straight into the conversation, as no hub event brings the user's own message; the view
    // has to pick it up just the same.
    c.conversations.append(kAlice, {"me", "mine", 1});
  };

  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Kind> edits;  // after the first drawing
  } cases[] = {
      {"new messages are appended",
       {message(kAlice, "one"), message(kAlice, "two"), own_message},
       {Kind::Replace, Kind::Append, Kind::Append}},
      {"others' messages draw nothing",
       {message(kAlice, "one"), message(kBob, "b", "bob")},
       {Kind::Replace}},
      {"a contact switch rewrites",
       {message(kAlice, "one"), message(kBob, "b", "bob"), select(kBob), message(kBob, "c", "bob"),
        select(kAlice), select(std::nullopt), select(kAlice)},
       {Kind::Replace, Kind::Replace, Kind::Append, Kind::Replace, Kind::Replace, Kind::Replace}},
      {"a cleared conversation rewrites, also when it grew back past the view",
       {message(kAlice, "one"), refresh_and_regrow, message(kAlice, "c"), refresh},
       {Kind::Replace, Kind::Replace, Kind::Append, Kind::Replace}},
      {"the bound's drops leave the view from its start",
       {burst(kConversationBound), message(kAlice, "over"), message(kAlice, "next \u05E9"),
        message(kAlice, "two\nlines \u202E"), burst(kConversationBound / 2)},
       {Kind::Replace, Kind::Append, Kind::Append, Kind::Append, Kind::Append}},
      {"a rewrite when nothing shown is kept",
       {message(kAlice, "one"), burst(kConversationBound + 1)},
       {Kind::Replace, Kind::Replace}},
      {"a NUL body",
       {message(kAlice, "before"), message(kAlice, "bad\0body"s)},
       {Kind::Replace, Kind::Append}},
      {"right-to-left names and bodies",
       {message(kAlice, "\u05E9\u05DC\u05D5\u05DD", "\u202EecilA"),
        message(kAlice, "\u0645\u0631\u062D\u0628\u0627 123", "\u0639\u0644\u064A")},
       {Kind::Replace, Kind::Append}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    View view;
    view.render(*ctx);  // the first drawing: the empty conversation
    ASSERT_EQ(view.text, kEmptyThreadText);
    // Forgets the drawing of the empty conversation, so that the expected edits begin with the
    // first step.
    view.edits.clear();
    for (const Step& step : c.steps) {
      step(*ctx);
      // Draws once per step, so a burst of many messages has to come out as a single edit.
      view.render(*ctx);
      ASSERT_EQ(view.text, full_text(*ctx));
    }
    EXPECT_EQ(view.edits, c.edits);
  }
}

TEST_F(ChatEvents, DrainingStopsAtItsBudgetAndGoesOnWhereItStopped) {
  constexpr int kCount = 50'000;
  for (int i = 0; i < kCount; ++i) events.send(from(kAlice, std::to_string(i)));
  // Queued behind all the messages, so the change of connection can only show in the drain that
  // reaches the end.
  events.send(HubConnected{});

  // No time at all, with a limit that wouldn't stop it so early: only the clock ends this drain.
  DrainResult first = drain_hub_events(*ctx, 0ms, kCount);
  EXPECT_TRUE(first.more);
  EXPECT_TRUE(first.effect.shown_thread_changed);
  EXPECT_FALSE(first.effect.connection_changed);
  const std::size_t taken = kept(kAlice);
  // Even a spent budget takes at least one event, so repeated drains always get to the end.
  EXPECT_GE(taken, 1U);
  EXPECT_LE(taken, 32U);  // the clock is read every 32 events

  // Now the time is ample and the count is the limit.
  DrainResult some = drain_hub_events(*ctx, 1h, 1000);
  EXPECT_TRUE(some.more);
  EXPECT_EQ(some.applied, 1000U);
  // Holds while the bound on a conversation is at least 1032, the 32 possible from the first drain
  // plus 1000; a smaller bound would drop messages and make this count fall short.
  EXPECT_EQ(kept(kAlice), taken + 1000);

  DrainResult rest = drain_hub_events(*ctx, 1h, kCount + 1);
  EXPECT_FALSE(rest.more);
  EXPECT_TRUE(rest.effect.connection_changed);
  EXPECT_TRUE(ctx->hub_connected);
  const Conversation& alice = *ctx->conversations.find(kAlice);
  EXPECT_EQ(alice.messages.back().body, std::to_string(kCount - 1));
  // Over all the drains no message was lost or taken twice: those held and those dropped make up
  // the 50,000 sent.
  EXPECT_EQ(alice.dropped + alice.messages.size(), static_cast<std::size_t>(kCount));

  // An empty channel ends the drain at once, without waiting out the hour.
  const DrainResult nothing = drain_hub_events(*ctx, 1h, kCount);
  EXPECT_FALSE(nothing.more);
  EXPECT_EQ(nothing.applied, 0U);
  EXPECT_FALSE(nothing.effect.shown_thread_changed);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Each message taken is reported once, in order, with its contact; dropped
// ones are not: the window tells the user of exactly those.
TEST_F(ChatEvents, ADrainReportsTheMessagesTakenInOrder) {
  events.send(from(kAlice, "one"));
  events.send(from(kStranger, "dropped", "Eve"));
  events.send(from(kBob, "two", "bob"));
  events.send(from(kAlice, "elsewhere", "Alice", kLab));
  events.send(from(kAlice, "three"));
  const DrainResult result = drain_hub_events(*ctx, 1s, 100);
  std::vector<std::string> told;
  for (const MessageArrival& a : result.arrivals) told.push_back(a.contact + " " + a.message.body);
  // The contact in an arrival is the address and not the display name, as two contacts may share a
  // name.
  EXPECT_EQ(told, (std::vector<std::string>{kAlice + " one"s, kBob + " two"s, kAlice + " three"s}));
}

// One notification per contact and burst: the first unseen message of a
// contact opens a burst, later ones within the quiet time do not; seeing
// the conversation, or a quiet time, ends it.
TEST(MessageNotices, OnePerContactAndBurst) {
  MessageNotices notices;
  constexpr std::int64_t quiet = MessageNotices::kBurstQuietMs;
  EXPECT_TRUE(notices.arrived_unseen("alice", 1000));
  EXPECT_FALSE(notices.arrived_unseen("alice", 2000));
  EXPECT_TRUE(notices.arrived_unseen("bob", 2000));
  // Each message keeps the burst going.
  EXPECT_FALSE(notices.arrived_unseen("alice", 2000 + quiet - 1));
  // The quiet time runs from the latest message: the one before came at 2000 + quiet - 1, so the
  // gap is quiet + 1 and a new burst opens.
  EXPECT_TRUE(notices.arrived_unseen("alice", 2000 + 2 * quiet));
  notices.seen("alice");
  // Just 1 ms after the last message, so only seen() can have ended this burst.
  EXPECT_TRUE(notices.arrived_unseen("alice", 2000 + 2 * quiet + 1));
  // Seeing Alice's conversation leaves Bob's burst alone; his last message came 1 ms before.
  EXPECT_FALSE(notices.arrived_unseen("bob", 2001));
  // Ends the bursts of all contacts, so Bob's next message, again 1 ms later, gets a notice.
  notices.clear();
  EXPECT_TRUE(notices.arrived_unseen("bob", 2002));
}

TEST(MessageNotices, Texts) {
  EXPECT_EQ(new_message_notice("Alice", "office"), "New message from Alice on office");
  // The announcement keeps the body's line break as it is.
  EXPECT_EQ(message_announcement({"Alice", "hello\nthere", 0}), "Alice: hello\nthere");
}

}  // namespace
}  // namespace velmora
