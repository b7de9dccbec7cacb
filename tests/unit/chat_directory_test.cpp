// The contact directory against the stand-in service: which endpoints are
// asked in which order, how peers become contacts, their order, the texts
// of a refresh and the Register it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chat/directory.h"
#include "sim_session.h"

namespace velmora {
namespace {

using testing::SimProcess;
using testing::synced_session;
using testing::TempDir;

// The demo scenario's own node: it appears in the status line and the Register, and a peer with
// this address is not listed.
constexpr char kOwnAddress[] = "7e3a9c51d2";
constexpr char kOffice[] = "8056c2e21c000001";

// Each test gets its own simulator, home and context, and holds the receiving end of the command
// channel, so it can read what a refresh sends without a hub.
class DirectoryAgainstSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.running()) << "velmora-sim did not start";
    // The session is synchronised before the context takes it, because the network choices below
    // are read from what that answer brought.
    ServiceSession service = synced_session(sim, home.path());
    ASSERT_TRUE(service.reachable());
    auto [commands_end, commands_out] = make_channel<HubCommand>();
    auto [events_in, events_end] = make_channel<HubEvent>();
    commands = commands_out;
    ctx = std::make_unique<ChatContext>(commands_end, events_end, std::move(service));
    // The session was moved into the context on the line before, so the networks are read through
    // ctx and no longer through the local variable.
    ctx->network_choices = network_choices_from(ctx->client.networks());
    ctx->network_index = 0;  // the office network comes first by ID
    // Synchronising has already made requests of its own; without this they would stand in front
    // of the ones a test expects.
    sim.clear_requests();
  }

  // The first endpoint of each kind answers with these documents.
  void serve_peers(const Json& peers) {
    // The body is the document already serialised to a string, which is what lets other rules
    // answer with text that isn't JSON at all.
    sim.override_answer(Json{{"path", "app/api/peers"}, {"status", 200}, {"body", peers.dump()}});
  }
  void serve_contacts(const Json& contacts) {
    sim.override_answer(
        Json{{"path", "app/api/contacts"}, {"status", 200}, {"body", contacts.dump()}});
  }
  // Tests compare the whole list, so a request too many, one missing or two swapped all fail.
  std::vector<std::string> requested_paths() {
    std::vector<std::string> paths;
    for (const Json& r : sim.requests()) paths.push_back(r["path"].get<std::string>());
    return paths;
  }
  // Takes what is waiting and returns at once when the channel is empty; a second call gives only
  // the commands sent since.
  std::vector<HubCommand> sent_commands() {
    std::vector<HubCommand> sent;
    while (auto command = commands.try_recv()) sent.push_back(std::move(*command));
    return sent;
  }
  static std::vector<std::string> lines(const std::vector<PeerEntry>& peers) {
    std::vector<std::string> out;
    for (const PeerEntry& p : peers) out.push_back(p.name + " | " + p.detail);
    return out;
  }

  // Members are destroyed in reverse order, so the context and its session go first, and the home
  // and the simulator they use outlive them. Keep ctx last.
  SimProcess sim{{"--scenario", "demo"}};
  TempDir home;
  HubCommandReceiver commands;
  std::unique_ptr<ChatContext> ctx;
};

using Lines = std::vector<std::string>;
using Paths = std::vector<std::string>;

TEST_F(DirectoryAgainstSim, DemoNetworkListsTheLeafPeersWithTheirNicknames) {
  const DirectoryTexts texts = refresh_directory(*ctx);
  // The order is by bytes: "bob" follows "Carol" because 'b' (0x62) is above 'C' (0x43).
  EXPECT_EQ(lines(ctx->peers), (Lines{
                                   "Alice | a1b2c3d4e5 · LEAF · 14ms · DIRECT",
                                   "Carol | ca401d0f1e · LEAF · — · OFFLINE",
                                   "bob | b0b5eed123 · LEAF · 87ms · RELAY",
                               }));
  EXPECT_EQ(ctx->peers[2].address, "b0b5eed123");  // reported in upper case
  EXPECT_EQ(texts.status_line,
            "Velmora online: 7e3a9c51d2 · 8056c2e21c000001 · 3 peers · auth token OK");
  EXPECT_EQ(texts.banner, "office (8056c2e21c000001) · 3 contacts · 3 VL1 peers from core");
  // Contacts are asked before peers, and each search ends at its first endpoint because that one
  // gave a usable answer.
  EXPECT_EQ(requested_paths(), (Paths{"app/api/contacts", "app/api/peers"}));

  const std::vector<HubCommand> sent = sent_commands();
  ASSERT_EQ(sent.size(), 1U);
  // get_if gives null when the command is of another kind, so the assertion below has to come
  // before the reads.
  const auto* reg = std::get_if<HubRegister>(&sent[0]);
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->address, kOwnAddress);
  EXPECT_EQ(reg->network_id, kOffice);
}

TEST_F(DirectoryAgainstSim, RefreshStartsFromNothing) {
  ctx->peers = {{"ffffffffff", "old", "old"}};
  ctx->selected_address = "ffffffffff";
  ctx->conversations.append("ffffffffff", {"old", "gone", 0});
  // This contact is still listed after the refresh, yet the thread goes too: a refresh carries no
  // conversation over, not even for a peer that stays.
  ctx->conversations.append("a1b2c3d4e5", {"Alice", "gone too", 0});
  refresh_directory(*ctx);
  EXPECT_FALSE(ctx->selected_address);
  EXPECT_TRUE(ctx->conversations.threads.empty());
  EXPECT_EQ(ctx->peers.size(), 3U);
}

TEST_F(DirectoryAgainstSim, WithoutANetworkNothingIsFetchedOrSent) {
  // No index here picks a network: -1 lies below the list, while 3 and 99 lie past its end, 3
  // testing the upper bound more closely.
  for (const std::int32_t index : {-1, 3, 99}) {
    ctx->network_index = index;
    // Set again in every round, so that the empty list below shows that this refresh removed the
    // old entry, and not an earlier one.
    ctx->peers = {{"ffffffffff", "old", "old"}};
    const DirectoryTexts texts = refresh_directory(*ctx);
    EXPECT_TRUE(ctx->peers.empty());
    EXPECT_EQ(texts.status_line,
              "Velmora online: 7e3a9c51d2 · no network · 0 peers · auth token OK");
    EXPECT_EQ(texts.banner, "No network — join one from the tray menu");
  }
  // Checked after the loop, so it covers all three rounds: without a network the refresh returns
  // with its texts alone.
  EXPECT_TRUE(requested_paths().empty());
  EXPECT_TRUE(sent_commands().empty());
}

TEST_F(DirectoryAgainstSim, TheBannerNamesTheChosenNetworksLabel) {
  ctx->network_index = 1;  // lab, still being configured
  // An empty array is a usable answer. If it counted as none, the search would go on to the next
  // endpoint, whose demo peers would turn the expected 0 into 3.
  serve_peers(Json::array());
  const DirectoryTexts texts = refresh_directory(*ctx);
  EXPECT_EQ(texts.status_line,
            "Velmora online: 7e3a9c51d2 · a09acf02337b57d1 · 0 peers · auth token OK");
  // The network's status stands in the banner here, while the office network's banner has none.
  EXPECT_EQ(texts.banner,
            "lab (a09acf02337b57d1) — REQUESTING_CONFIGURATION · 0 contacts · 0 VL1 peers "
            "from core");
  const std::vector<HubCommand> sent = sent_commands();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<HubRegister>(sent[0]).network_id, "a09acf02337b57d1");
}

TEST_F(DirectoryAgainstSim, NicknamesMatchAnyCaseAndAreTrimmed) {
  // The first peer's address is in upper case and the others are in lower case, so that with the
  // contacts below a match is tried with either side in capitals.
  serve_peers(Json::array({
      {{"address", "AAAAAAAAA1"}, {"role", "LEAF"}},
      {{"address", "aaaaaaaaa2"}, {"role", "LEAF"}},
      {{"address", "aaaaaaaaa3"}, {"role", "LEAF"}},
      {{"address", "aaaaaaaaa4"}, {"role", "LEAF"}},
      {{"address", "aaaaaaaaa5"}, {"role", "LEAF"}},
      {{"address", "aaaaaaaaa6"}, {"role", "LEAF"}},
  }));
  // Trimming covers Unicode white space as well: C2 A0 is a no-break space and E2 80 A8 a line
  // separator, so the first nickname becomes "Ann" and the third is empty, which counts as no
  // nickname.
  serve_contacts(Json{
      {"aaaaaaaaa1", {{"nickname", " \t Ann\xC2\xA0"}}},  // lower-case key, upper-case peer
      {"AAAAAAAAA2", {{"nickname", "Ben"}}},              // the other way round
      {"aaaaaaaaa3", {{"nickname", " \xE2\x80\xA8 "}}},   // white space only: none
      {"aaaaaaaaa4", {{"nickname", 4}}},                  // not a string: none
      {"aaaaaaaaa5", "Eve"},                              // not an object: none
      // Two names that lowercase alike: the later member (in byte order) wins.
      {"AAAAAAAAA6", {{"nickname", "Upper"}}},
      {"aaaaaaaaa6", {{"nickname", "Lower"}}},
  });
  refresh_directory(*ctx);
  std::vector<std::string> named;
  for (const PeerEntry& p : ctx->peers) named.push_back(p.address + "=" + p.name);
  // The names "Ann", "Ben" and "Lower" start with capitals, which sort below 'a', so they precede
  // the three contacts that have only their address for a name.
  EXPECT_EQ(named, (Lines{
                       "aaaaaaaaa1=Ann",
                       "aaaaaaaaa2=Ben",
                       "aaaaaaaaa6=Lower",
                       "aaaaaaaaa3=aaaaaaaaa3",
                       "aaaaaaaaa4=aaaaaaaaa4",
                       "aaaaaaaaa5=aaaaaaaaa5",
                   }));
}

TEST_F(DirectoryAgainstSim, OnlyLeafPeersWithTenByteAddressesOtherThanOurOwnAreListed) {
  serve_contacts(Json::object());
  serve_peers(Json::array({
      {{"address", "7E3A9C51D2"}, {"role", "LEAF"}},  // this node, in upper case
      {{"address", "1000000001"}, {"role", "PLANET"}},
      {{"address", "1000000002"}, {"role", "MOON"}},
      {{"address", "1000000003"}, {"role", "leaf"}},  // the role is case-sensitive
      {{"address", "1000000004"}, {"role", " LEAF"}},
      {{"address", "1000000005"}},               // no role counts as LEAF
      {{"address", "1000000006"}, {"role", 7}},  // neither does one of another type
      {{"address", "1000000007"}, {"role", "LEAF"}},
      {{"address", "100000008"}, {"role", "LEAF"}},    // 9 bytes
      {{"address", "10000000009"}, {"role", "LEAF"}},  // 11 bytes
      {{"role", "LEAF"}},                              // no address
      {{"address", 1000000010}, {"role", "LEAF"}},     // not a string
      42,
      "1000000011",
      nullptr,
  }));
  refresh_directory(*ctx);
  std::vector<std::string> listed;
  for (const PeerEntry& p : ctx->peers) listed.push_back(p.address);
  // Of fifteen elements three remain. An element that is no object, or whose address can't be
  // used, is skipped by itself and doesn't spoil the rest of the answer.
  EXPECT_EQ(listed, (Lines{"1000000005", "1000000006", "1000000007"}));
  // With neither paths nor a latency the entry still gets every part of its text: a dash for the
  // latency and OFFLINE for the state.
  EXPECT_EQ(ctx->peers[0].detail, "1000000005 · LEAF · — · OFFLINE");
}

TEST_F(DirectoryAgainstSim, StateWordAndLatencyText) {
  serve_contacts(Json::object());
  const Json active = Json::array({{{"active", true}}});
  struct Case {
    Json peer;  // without address
    std::string tail;
  } cases[] = {
      {{{"tunneled", true}, {"paths", active}, {"latency", 12}}, "12ms · RELAY"},
      {{{"tunneled", true}}, "— · RELAY"},
      {{{"tunneled", "true"}, {"paths", active}}, "— · DIRECT"},
      {{{"tunneled", false}, {"paths", active}, {"latency", 0}}, "0ms · DIRECT"},
      {{{"paths", Json::array({{{"active", true}, {"expired", true}}})}}, "— · OFFLINE"},
      {{{"paths", Json::array()}, {"latency", -1}}, "— · OFFLINE"},
      {{{"latency", 12.5}}, "— · OFFLINE"},
      {{{"latency", "12"}}, "— · OFFLINE"},
      {{{"latency", INT64_MAX}}, "9223372036854775807ms · OFFLINE"},
      {{{"latency", static_cast<std::uint64_t>(INT64_MAX) + 1}}, "— · OFFLINE"},
  };
  Json peers = Json::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json peer = cases[i].peer;
    // The address must have ten characters or the peer is filtered out: i = 3 gives "20000000" +
    // "0" + "3". The padding also keeps the sorted contacts in the order of the cases, which the
    // comparison by index relies on.
    peer["address"] = "20000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    peers.push_back(peer);
  }
  serve_peers(peers);
  refresh_directory(*ctx);
  // A peer left out would shift the rest against their cases, and the loop would read past the end
  // of the list.
  ASSERT_EQ(ctx->peers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const PeerEntry& p = ctx->peers[i];  // addresses are the names, in order
    EXPECT_EQ(p.detail, p.address + " · LEAF · " + cases[i].tail) << cases[i].peer.dump();
  }
}

TEST_F(DirectoryAgainstSim, SortedByNameBytewiseKeepingTheListOrderAmongEqualNames) {
  serve_contacts(Json{
      {"3000000001", {{"nickname", "bob"}}},
      {"3000000002", {{"nickname", "Bob"}}},
      {"3000000003", {{"nickname", "alice"}}},
      {"3000000005", {{"nickname", "Twin"}}},
      {"3000000006", {{"nickname", "Twin"}}},
      {"3000000007", {{"nickname", "Ünal"}}},
  });
  // The two Twins come with 3000000006 before 3000000005, so their order in the result tells a
  // stable sort from one that falls back on the address.
  serve_peers(Json::array({
      {{"address", "3000000006"}},
      {{"address", "3000000001"}},
      {{"address", "3000000007"}},
      {{"address", "3000000004"}},  // no nickname: named by its address
      {{"address", "3000000003"}},
      {{"address", "3000000005"}},
      {{"address", "3000000002"}},
      {{"address", "2fffffffff"}},
  }));
  refresh_directory(*ctx);
  std::vector<std::string> order;
  for (const PeerEntry& p : ctx->peers) order.push_back(p.name + "@" + p.address);
  // Digits sort below capitals and capitals below small letters. "Ünal" comes last because its
  // first byte is 0xC3, which holds only while bytes are compared as unsigned; as signed chars
  // they would put it first.
  EXPECT_EQ(order, (Lines{
                       "2fffffffff@2fffffffff",
                       "3000000004@3000000004",
                       "Bob@3000000002",
                       "Twin@3000000006",
                       "Twin@3000000005",
                       "alice@3000000003",
                       "bob@3000000001",
                       "Ünal@3000000007",
                   }));
}

// The two searches end on different answers. For contacts any JSON ends it, even "[]", while an
// error status or text that isn't JSON moves on to the second endpoint. For peers only an array
// ends it: "{}", "null", a string or an error status moves on, through up to three endpoints.
TEST_F(DirectoryAgainstSim, EachEndpointFallsBackToTheNextOnlyWhenItGivesNothingUsable) {
  struct Case {
    const char* name;
    // An endpoint without a rule gives the demo scenario's answer, so each case lists just the
    // endpoints that misbehave.
    std::vector<Json> rules;
    Paths requested;
    std::size_t peers;
    // The address stands here when the contact search gave no nicknames, which is how a case shows
    // whether the names arrived.
    std::string alice_name;
  } cases[] = {
      {"first endpoints answer", {}, {"app/api/contacts", "app/api/peers"}, 3, "Alice"},
      {"contacts missing, peers an object",
       {Json{{"path", "app/api/contacts"}, {"status", 404}},
        Json{{"path", "app/api/peers"}, {"status", 200}, {"body", "{}"}}},
       {"app/api/contacts", "api/velmora/contacts", "app/api/peers", "api/velmora/peers"},
       3,
       "Alice"},
      {"contacts not JSON, peers failing twice",
       {Json{{"path", "app/api/contacts"}, {"status", 200}, {"body", "<html>"}},
        Json{{"path", "app/api/peers"}, {"status", 500}},
        Json{{"path", "api/velmora/peers"}, {"status", 200}, {"body", "\"peers\""}}},
       {"app/api/contacts", "api/velmora/contacts", "app/api/peers", "api/velmora/peers", "peer"},
       3,
       "Alice"},
      // A JSON answer that is no object ends the nickname search: no nicknames.
      {"contacts an array",
       {Json{{"path", "app/api/contacts"}, {"status", 200}, {"body", "[]"}}},
       {"app/api/contacts", "app/api/peers"},
       3,
       "a1b2c3d4e5"},
      {"both contact endpoints fail",
       {Json{{"path", "app/api/contacts"}, {"status", 401}},
        Json{{"path", "api/velmora/contacts"}, {"status", 404}}},
       {"app/api/contacts", "api/velmora/contacts", "app/api/peers"},
       3,
       "a1b2c3d4e5"},
      {"no peer endpoint gives an array",
       {Json{{"path", "app/api/peers"}, {"status", 200}, {"body", "null"}},
        Json{{"path", "api/velmora/peers"}, {"status", 404}},
        Json{{"path", "peer"}, {"status", 200}, {"body", "{\"a\":[]}"}}},
       {"app/api/contacts", "app/api/peers", "api/velmora/peers", "peer"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules stay in force until cleared, so those of the previous case would otherwise decide this
    // one's fallbacks.
    sim.clear_overrides();
    for (const Json& rule : c.rules) sim.override_answer(rule);
    sim.clear_requests();
    refresh_directory(*ctx);
    EXPECT_EQ(requested_paths(), c.requested);
    // Stops before peers[0] is read from a list that may be empty.
    ASSERT_EQ(ctx->peers.size(), c.peers);
    // Alice comes first whether she is named by nickname or by address.
    if (c.peers > 0) {
      EXPECT_EQ(ctx->peers[0].name, c.alice_name);
    }
  }
}

}  // namespace
}  // namespace velmora
