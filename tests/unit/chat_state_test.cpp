// The chat's session state: contact search, reachability of a peer record,
// message threads keyed by peer, and the two selection helpers.
#include "core/chat/chat_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chat/chat_context.h"

namespace velmora {
namespace {

// The order and the wording are both relied on: tests compare results in this order and index into
// it, and the search rows count on details such as a latency in "ms" appearing only for Alice and
// bob. Changing an entry means rechecking those tables.
std::vector<PeerEntry> contacts() {
  return {
      {"a1b2c3d4e5", "Alice", "a1b2c3d4e5 · LEAF · 14ms · DIRECT"},
      {"b0b5eed123", "bob", "b0b5eed123 · LEAF · 87ms · RELAY"},
      {"ca401d0f1e", "Carol", "ca401d0f1e · LEAF · — · OFFLINE"},
      {"dd00000001", "Ünal Dağ", "dd00000001 · LEAF · — · DIRECT"},
  };
}

// Reduces entries to their names so the expected lists stay short; addresses and details are lost
// here, so whole entries are compared in a separate test.
std::vector<std::string> names(const std::vector<PeerEntry>& peers) {
  std::vector<std::string> out;
  for (const PeerEntry& p : peers) out.push_back(p.name);
  return out;
}

// Each query runs against a fresh contact list. "  ALI " is trimmed and lowercased to "ali", which
// is found inside "alice"; a query that trims to nothing keeps everyone.
TEST(FilterPeers, MatchesNameAddressOrDetailAfterTrimAndLowercase) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string query;
    Names kept;
  } cases[] = {
      {"", {"Alice", "bob", "Carol", "Ünal Dağ"}},
      {"   ", {"Alice", "bob", "Carol", "Ünal Dağ"}},
      {"\t\xC2\xA0\n", {"Alice", "bob", "Carol", "Ünal Dağ"}},  // Unicode white space only
      {"  ALI ", {"Alice"}},                                    // name, any case
      {"b0b5", {"bob"}},                                        // address
      {"CA401D", {"Carol"}},                                    // address, upper case
      {"relay", {"bob"}},                                       // state word in the detail
      {"DIRECT", {"Alice", "Ünal Dağ"}},
      {"Offline", {"Carol"}},
      {"ms", {"Alice", "bob"}},  // a known latency
      {"ünal", {"Ünal Dağ"}},    // Unicode lowercase of the name
      {"ÜNAL DAĞ", {"Ünal Dağ"}},
      {"leaf", {"Alice", "bob", "Carol", "Ünal Dağ"}},
      {"zzz", {}},
      {"al ice", {}},  // inner spaces are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(filter_peers(contacts(), c.query)), c.kept) << "query: " << c.query;
  }
}

TEST(FilterPeers, ReturnsWholeCopiesInInputOrder) {
  const std::vector<PeerEntry> all = contacts();
  // A blank query must give back a list equal to the input, field by field and in the same order.
  EXPECT_EQ(filter_peers(all, " "), all);
  const std::vector<PeerEntry> kept = filter_peers(all, "a");
  // An assertion that stops the test, because the next check indexes the result.
  ASSERT_EQ(kept.size(), 4U);  // every detail holds "a" of "leaf"
  EXPECT_EQ(kept[2], all[2]);
  EXPECT_TRUE(filter_peers({}, "a").empty());
}

// A path counts only when "active" is the JSON boolean true and "expired" is not the boolean true.
// One such path is enough, wherever it stands: in the row with three, the first is inactive, the
// second expired, and the third decides. Entries that are not objects, such as 42, are passed over
// without spoiling the valid one after them.
TEST(PeerIsOnline, AnActiveUnexpiredPathMakesThePeerOnline) {
  struct Case {
    const char* peer;
    bool online;
  } cases[] = {
      {R"({"paths":[{"active":true}]})", true},
      {R"({"paths":[{"active":true,"expired":false}]})", true},
      {R"({"paths":[{"active":true,"expired":"true"}]})", true},  // only the boolean expires
      {R"({"paths":[{"active":true,"expired":1}]})", true},
      {R"({"paths":[{"active":true,"expired":true}]})", false},
      {R"({"paths":[{"active":"true"}]})", false},  // the string is not the boolean
      {R"({"paths":[{"active":1}]})", false},
      {R"({"paths":[{"active":false}]})", false},
      {R"({"paths":[]})", false},
      {R"({"paths":{"active":true}})", false},  // not an array
      {R"({"paths":null})", false},
      {R"({})", false},
      {R"([])", false},
      {R"({"paths":[{"active":false},{"active":true,"expired":true},{"active":true}]})", true},
      {R"({"paths":[42,"x",{"active":true}]})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peer_is_online(Json::parse(c.peer)), c.online) << c.peer;
  }
}

TEST(SessionState, ThreadForKeysByLowercasedPeer) {
  SessionState state;
  // Looking up an unknown peer gives null, whereas thread_for makes the thread, so this check has
  // to come first.
  EXPECT_EQ(state.find("a1b2c3d4e5"), nullptr);
  EXPECT_TRUE(state.thread_for("A1B2C3D4E5").messages.empty());
  // Asking created an empty thread under the lowercase key.
  ASSERT_EQ(state.threads.size(), 1U);
  EXPECT_TRUE(state.threads.contains("a1b2c3d4e5"));

  // Two spellings of one address must land in a single thread, with the messages in the order
  // appended.
  state.append("A1B2C3D4E5", {"Alice", "hi", 1});
  state.append("a1b2c3d4e5", {"me", "hello", 2});
  const Thread expected{{"Alice", "hi", 1}, {"me", "hello", 2}};
  EXPECT_EQ(state.thread_for("a1B2c3D4e5").messages, expected);
  // Pointers are compared, not contents: both calls must reach the very same stored thread.
  EXPECT_EQ(state.find("A1B2C3D4E5"), &state.thread_for("a1b2c3d4e5"));
  EXPECT_EQ(state.threads.size(), 1U);

  state.thread_for("ÜNAL");  // Unicode lowercase, not only ASCII
  EXPECT_TRUE(state.threads.contains("ünal"));

  // A conversation made again after the threads were emptied is another one.
  const std::uint64_t first = state.thread_for("a1b2c3d4e5").serial;
  // The serial was copied into a plain integer beforehand, since clearing destroys the thread it
  // came from.
  state.threads.clear();
  EXPECT_NE(state.thread_for("a1b2c3d4e5").serial, first);
}

// Only one end of each channel goes into the context; the other ends are destroyed on return. The
// tests using it therefore just set and read the context's fields.
ChatContext make_context() {
  auto [commands, unused_commands] = make_channel<HubCommand>();
  auto [unused_events, events] = make_channel<HubEvent>();
  return ChatContext(commands, events, ServiceSession::without_service(""));
}

TEST(ChatContext, StartsWithNothingChosen) {
  const ChatContext ctx = make_context();
  EXPECT_TRUE(ctx.network_choices.empty());
  EXPECT_TRUE(ctx.peers.empty());
  EXPECT_EQ(ctx.search_text, "");
  EXPECT_FALSE(ctx.selected_address);
  EXPECT_TRUE(ctx.conversations.threads.empty());
  EXPECT_FALSE(ctx.hub_connected);
  EXPECT_EQ(ctx.network_index, -1);
}

// Valid indexes run from 0 up to, but not including, the number of choices: with two, 0 and 1
// select while -1 and 2 do not.
TEST(SelectedNetworkId, OnlyAnIndexInsideTheChoicesSelects) {
  ChatContext ctx = make_context();
  struct Case {
    std::size_t choices;
    std::int32_t index;
    std::optional<std::string> id;
  } cases[] = {
      {0, -1, std::nullopt},      {0, 0, std::nullopt},  // the combo shows only its placeholder
      {2, -1, std::nullopt},      {2, -7, std::nullopt}, {2, 0, "1111111111111111"},
      {2, 1, "2222222222222222"}, {2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    // The context is shared by all rows, so choices left by the previous row must go first. Any
    // nonzero count fills in the same two entries.
    ctx.network_choices.clear();
    if (c.choices > 0) {
      ctx.network_choices = {{"1111111111111111", "one (1111111111111111)"},
                             {"2222222222222222", "two (2222222222222222)"}};
    }
    ctx.network_index = c.index;
    EXPECT_EQ(selected_network_id(ctx), c.id) << c.choices << " choices, index " << c.index;
  }
}

TEST(SelectedPeer, FirstEntryWithTheAddressIgnoringAsciiCase) {
  ChatContext ctx = make_context();
  ctx.peers = contacts();
  // Shares bob's address but comes later, so the lookups below must still answer "bob".
  ctx.peers.push_back({"b0b5eed123", "bob again", "duplicate"});
  struct Case {
    std::optional<std::string> selected;
    std::optional<std::string> name;
  } cases[] = {
      {std::nullopt, std::nullopt}, {"b0b5eed123", "bob"},        {"B0B5EED123", "bob"},
      {"ca401d0f1e", "Carol"},      {"ffffffffff", std::nullopt},  // no longer listed
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    ctx.selected_address = c.selected;
    const std::optional<PeerEntry> peer = selected_peer(ctx);
    EXPECT_EQ(peer ? std::optional(peer->name) : std::nullopt, c.name)
        << c.selected.value_or("(none)");
  }
  // A copy: the context's list is not shared.
  ctx.selected_address = "a1b2c3d4e5";
  std::optional<PeerEntry> peer = selected_peer(ctx);
  peer->name = "changed";
  // The address chosen above belongs to the first contact, so this is the entry a shared reference
  // would have altered.
  EXPECT_EQ(ctx.peers[0].name, "Alice");
}

// Narrower than the thread keys, which use Unicode lowercase: "ü" and "Ü" stay different here. A
// shorter address that is merely a prefix does not match either.
TEST(SameAddress, IgnoresOnlyAsciiCase) {
  EXPECT_TRUE(same_address("a1B2c3", "A1b2C3"));
  EXPECT_FALSE(same_address("a1b2c3", "a1b2c"));
  EXPECT_FALSE(same_address("ü", "Ü"));
  EXPECT_TRUE(same_address("", ""));
}

}  // namespace
}  // namespace velmora
