// The stand-in service's message hub, driven over a real WebSocket on
// loopback, and its control API.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim_process.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using testing::SimProcess;

constexpr const char* OFFICE = "8056c2e21c000001";
constexpr const char* OWN_ADDRESS = "7e3a9c51d2";
// A token with bytes that must be percent-encoded in the hub's URL.
constexpr const char* TOKEN = "t/k+n= \xC3\xA9~";
// The same bytes as TOKEN, escaped by hand, so the two must change together. The slash, plus,
// equals sign and space become %2F, %2B, %3D and %20, the two bytes after the space become %C3%A9,
// and letters and the tilde stay as they are.
constexpr const char* TOKEN_IN_URL = "t%2Fk%2Bn%3D%20%C3%A9~";

// Wall-clock time, because the tests compare it with the "at" stamps made in the hub's process; a
// steady clock has no epoch that could be compared.
std::int64_t epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct HubClientOptions {
  // A list of pairs and not a map, so that one name can be sent twice.
  std::vector<std::pair<std::string, std::string>> extra_headers;
  int receive_buffer = 0;  // bytes; 0: the system's default
};

// One WebSocket client of the hub. Every operation runs to completion on the
// client's own io_context; a generous limit on each only turns a hub that
// never answers into a failure instead of a hang.
class HubClient {
 public:
  // Opens the connection and makes the opening handshake for `target`;
  // `status()` tells how the hub answered it. The handshake carries exactly
  // the fields an RFC 6455 client must send (no User-Agent), plus the extra
  // headers.
  HubClient(std::uint16_t port, const std::string& target, HubClientOptions options = {}) {
    asio::ip::tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code ec;
    // The socket is opened by hand, before connecting, because the receive buffer has to be set by
    // then to limit the window that TCP offers from the start.
    socket.open(asio::ip::tcp::v4(), ec);
    if (options.receive_buffer > 0) {
      socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer), ec);
    }
    socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    // status() stays 0 after a failed connect, which no expected handshake status equals.
    if (ec) return;
    // The headers are captured by copy because the stream keeps the decorator after the
    // constructor's argument is gone. insert() adds a second field of the same name where set()
    // would replace the first.
    ws_.set_option(websocket::stream_base::decorator(
        [extra = options.extra_headers](websocket::request_type& request) {
          request.erase(beast::http::field::user_agent);
          for (const auto& [name, value] : extra) request.insert(name, value);
        }));
    // Beast calls this from within a read, so a pong is counted no earlier than the next read().
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs_;
    });
    websocket::response_type response;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The error is dropped on purpose: a refused upgrade also ends in one, and the response then
    // still holds the HTTP status the test wants.
    run([&](auto done) { ws_.async_handshake(response, host, target, done); });
    status_ = response.result_int();
  }

  unsigned status() const { return status_; }
  int pongs() const { return pongs_; }

  // True means that the message was written to the connection, not that the hub has handled it.
  // The text flag is set for each message because it stays as the last send left it, and
  // send_binary() switches it.
  bool send(const std::string& text) {
    ws_.text(true);
    return !run([&](auto done) { ws_.async_write(asio::buffer(text), done); });
  }
  bool send(const Json& message) { return send(message.dump()); }
  bool send_binary(const std::string& bytes) {
    ws_.binary(true);
    return !run([&](auto done) { ws_.async_write(asio::buffer(bytes), done); });
  }
  // Returns once the ping is written; the answer shows up in pongs() after a later read().
  bool ping() {
    return !run([&](auto done) { ws_.async_ping({}, done); });
  }

  // The next text message; none when the connection ends (see close_code).
  std::optional<std::string> read() {
    // A buffer for one message is enough: async_read completes with a whole message, and bytes of
    // the next one stay inside the stream.
    beast::flat_buffer buffer;
    // Assigned on success too, so close_code() speaks of the latest read and not of an earlier
    // failure.
    ended_ = run([&](auto done) { ws_.async_read(buffer, done); });
    if (ended_) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  std::optional<Json> read_json() {
    std::optional<std::string> text = read();
    if (!text) return std::nullopt;
    return parse_json(*text);
  }

  // After read() came back empty: the close code the hub sent, or none when
  // the connection ended without a close frame.
  std::optional<unsigned> close_code() const {
    // A time limit that ran out or a dropped connection gives another error than closed, and
    // reason() would then hold no code from the hub.
    if (ended_ != websocket::error::closed) return std::nullopt;
    return ws_.reason().code;
  }

 private:
  // Turns one asynchronous operation into a blocking call. `start` receives the completion handler
  // and must begin exactly one operation with it. The handler takes further arguments and ignores
  // them, because reads and writes also report a byte count while handshakes and pings do not.
  template <class Start>
  beast::error_code run(Start start) {
    beast::error_code result = asio::error::would_block;
    // Set before the operation starts, so that it covers it. When the time runs out the stream
    // closes its socket, so the connection is of no use for later calls either.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(20));
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // io_.run() leaves the context stopped when its work is done. Without the restart, the second
    // operation of a client would return at once with would_block.
    io_.restart();
    // Returns after the handler has run, which keeps the references to `result` and to the
    // callers' local buffers valid for the whole operation.
    io_.run();
    return result;
  }

  // Declared before ws_, which is built on it and must be destroyed first.
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  unsigned status_ = 0;
  int pongs_ = 0;
  // How the last read() ended; sends and pings leave it alone.
  beast::error_code ended_;
};

Json auth(const std::string& token) {
  return Json{{"token", token}, {"type", "auth"}};
}
Json registration(const std::string& network, const std::string& peer) {
  return Json{{"networkId", network}, {"peerId", peer}, {"type", "register"}};
}
// The message carries no sender ID: the hub fills in "senderId" from what the sending connection
// has registered on that network.
Json chat(const std::string& network, const std::string& target, const std::string& body,
          const std::string& sender_name = "me") {
  return Json{{"body", body},
              {"networkId", network},
              {"senderName", sender_name},
              {"targetId", target},
              {"type", "chat_message"}};
}

class HubAgainstSim : public ::testing::Test {
 protected:
  // The service process belongs to the fixture, so each test starts with empty logs and counters.
  // Derived fixtures pass their own arguments and must repeat the token if they use target().
  explicit HubAgainstSim(std::vector<std::string> args = {"--token", TOKEN}) : sim(args) {}

  void SetUp() override { ASSERT_TRUE(sim.running()) << "velmora-sim did not start"; }

  std::string target() const { return std::string("/?auth=") + TOKEN_IN_URL; }

  // A client that has passed the handshake and the auth message.
  std::unique_ptr<HubClient> authenticated() {
    // Held by pointer because a HubClient cannot be moved: its stream and its pong callback refer
    // to the object itself. The tests expect no reply to the auth message, so the hub may not have
    // handled it yet on return; join() is what waits.
    auto client = std::make_unique<HubClient>(sim.hub_port(), target());
    EXPECT_EQ(client->status(), 101);
    EXPECT_TRUE(client->send(auth(sim.token())));
    return client;
  }

  // Registers `client` as `peer` on `network` and returns once the hub has
  // handled it: a message to itself comes back.
  void join(HubClient& client, const std::string& network, const std::string& peer) {
    // The echo must be the next message `client` reads, so anything still waiting for it has to be
    // read first. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(client.send(registration(network, peer)));
    ASSERT_TRUE(client.send(chat(network, peer, "joined " + network)));
    std::optional<Json> echo = client.read_json();
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["body"], "joined " + network);
  }

  // For calls that must succeed; tests of bad requests use sim.control() directly and expect 400.
  // A null body is sent as an empty one, and an answer that cannot be parsed comes back as null.
  Json control(HttpMethod method, const std::string& path, const Json& body = nullptr) {
    HttpResponse response =
        sim.control(method, "_sim/hub/" + path, body.is_null() ? "" : body.dump());
    EXPECT_EQ(response.status, 200) << path;
    return parse_json(response.body).value_or(Json());
  }

  SimProcess sim;
};

TEST_F(HubAgainstSim, UpgradeNeedsTheTokenInTheTarget) {
  EXPECT_EQ(sim.control(HttpMethod::Get, "app/api/webrtc-config").body,
            "{\"zuzuvuPort\":" + std::to_string(sim.hub_port()) + "}");
  const std::string encoded = TOKEN_IN_URL;
  // The token has to be the whole query of the root path: another path, a further parameter, a
  // cut-off escape at the end or another parameter name is refused even though the right token is
  // in the target.
  struct Case {
    std::string target;
    unsigned status;
  } cases[] = {
      {"/?auth=" + encoded, 101},
      {"/?auth=t%2fk%2bn%3d%20%c3%a9~", 101},  // lower-case hex digits decode the same
      {"/?auth=wrong", 401},
      {"/?auth=", 401},
      {"/", 401},
      {"/chat?auth=" + encoded, 401},
      {"/?auth=" + encoded + "&x=1", 401},
      {"/?auth=" + encoded + "%2", 401},
      {"/?token=" + encoded, 401},
  };
  Json expected_statuses = Json::array();
  for (const Case& c : cases) {
    // Lives for one round only. The handshake log read below still has its entry, for refused
    // attempts as well as for accepted ones, in the order they were made.
    HubClient client(sim.hub_port(), c.target);
    EXPECT_EQ(client.status(), c.status) << c.target;
    expected_statuses.push_back(c.status);
  }
  Json statuses = Json::array();
  for (const Json& handshake : control(HttpMethod::Get, "handshakes")) {
    statuses.push_back(handshake["status"]);
  }
  EXPECT_EQ(statuses, expected_statuses);
  // Of the nine targets, the two spellings of the right token are upgraded and the other seven
  // refused.
  EXPECT_EQ(control(HttpMethod::Get, "stats"), (Json{{"upgrades", 2}, {"refused", 7}}));
}

TEST_F(HubAgainstSim, HandshakeHeadersAreRecordedAsSent) {
  auto client = std::make_unique<HubClient>(sim.hub_port(), target(),
                                            HubClientOptions{{{"X-Twice", "a"}, {"X-Twice", "b"}}});
  ASSERT_EQ(client->status(), 101);
  ASSERT_TRUE(client->send(auth(sim.token())));
  // The echo proves that the hub has handled the auth message and the registration, so the
  // snapshot below cannot be taken too early.
  join(*client, OFFICE, OWN_ADDRESS);

  const Json connections = control(HttpMethod::Get, "connections");
  ASSERT_EQ(connections.size(), 1u);
  const Json& headers = connections[0]["headers"];
  // The JSON object lists its names sorted, so this checks which headers came and not their order
  // on the wire. Any header the client library added by itself would show up here as an extra
  // name.
  std::vector<std::string> names;
  for (const auto& [name, value] : headers.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Connection", "Host", "Sec-WebSocket-Key",
                                             "Sec-WebSocket-Version", "Upgrade", "X-Twice"}));
  EXPECT_EQ(headers["Host"], "127.0.0.1:" + std::to_string(sim.hub_port()));
  EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
  // The header sent twice is recorded as one value, joined in the order sent.
  EXPECT_EQ(headers["X-Twice"], "a, b");
  EXPECT_EQ(connections[0]["authenticated"], true);
  EXPECT_EQ(connections[0]["registrations"],
            Json::parse(R"([{"networkId":"8056c2e21c000001","peerId":"7e3a9c51d2"}])"));
  const Json handshakes = control(HttpMethod::Get, "handshakes");
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0]["target"], target());
  EXPECT_EQ(handshakes[0]["headers"], headers);
  // Both logs use the same connection number, which ties a handshake to the connection that came
  // of it.
  EXPECT_EQ(handshakes[0]["connection"], connections[0]["connection"]);
}

TEST_F(HubAgainstSim, FirstMessageMustBeTheAuthMessage) {
  struct Case {
    const char* what;
    std::string text;
    bool binary;
  } cases[] = {
      {"register first", registration(OFFICE, OWN_ADDRESS).dump(), false},
      {"wrong token", auth("wrong").dump(), false},
      {"token not a string", R"({"token":1,"type":"auth"})", false},
      {"no type", Json{{"token", TOKEN}}.dump(), false},
      {"not JSON", "auth", false},
      {"binary", auth(TOKEN).dump(), true},
  };
  for (const Case& c : cases) {
    // The token in the target is right in every case, so the upgrade succeeds and only the first
    // message can be the reason for the close.
    HubClient client(sim.hub_port(), target());
    ASSERT_EQ(client.status(), 101) << c.what;
    ASSERT_TRUE(c.binary ? client.send_binary(c.text) : client.send(c.text)) << c.what;
    EXPECT_EQ(client.read(), std::nullopt) << c.what;
    // An orderly close with a code, not a dropped connection, for which close_code() would be
    // empty.
    EXPECT_EQ(client.close_code(), unsigned(websocket::close_code::policy_error)) << c.what;
  }
  EXPECT_EQ(control(HttpMethod::Get, "connections"), Json::array());

  // A proper start: auth, then the hub answers pings and stays open.
  auto client = authenticated();
  ASSERT_TRUE(client->ping());
  join(*client, OFFICE, OWN_ADDRESS);
  // The ping went out before join(), so its pong arrived ahead of the echo and was counted during
  // that read.
  EXPECT_EQ(client->pongs(), 1);
  const Json connections = control(HttpMethod::Get, "connections");
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0]["authenticated"], true);
}

TEST_F(HubAgainstSim, ChatMessagesGoToThePeerRegisteredOnThatNetwork) {
  auto alice = authenticated();
  auto bob = authenticated();
  auto stranger = authenticated();  // never registers
  join(*alice, "n1", "aaaaaaaaaa");
  join(*bob, "n1", "bbbbbbbbbb");
  // One connection can hold several registrations, one for each network and each with its own peer
  // ID.
  join(*bob, "n2", "b2b2b2b2b2");

  const std::int64_t before = epoch_ms();
  // The target is in capitals while bob registered in small letters: peer IDs match regardless of
  // case. The quotes and the line break show that the body survives escaping.
  ASSERT_TRUE(alice->send(chat("n1", "BBBBBBBBBB", "hi \"bob\"\nline two", "Alice A.")));
  std::optional<std::string> delivered = bob->read();
  const std::int64_t after = epoch_ms();
  ASSERT_TRUE(delivered);
  const Json message = Json::parse(*delivered);
  ASSERT_TRUE(message["at"].is_number_integer());
  EXPECT_GE(message["at"].get<std::int64_t>(), before);
  EXPECT_LE(message["at"].get<std::int64_t>(), after);
  // Compact, members in name order, the sender named by its registration.
  EXPECT_EQ(*delivered,
            "{\"at\":" + std::to_string(message["at"].get<std::int64_t>()) +
                R"(,"body":"hi \"bob\"\nline two","networkId":"n1",)"
                R"("senderId":"aaaaaaaaaa","senderName":"Alice A.","type":"chat_message"})");

  // Each case is sent, then from the same connection a marker that does reach
  // bob: whatever bob reads first shows whether the case was delivered.
  struct Case {
    const char* what;
    HubClient* from;
    Json message;
    // The sender ID is looked up on the message's own network: alice is registered on n1 only, so
    // her message on n2 arrives with an empty "senderId", just like the stranger's on n1.
    std::optional<Json> expected;  // members other than "at"
  } cases[] = {
      {"bob is not bbbbbbbbbb on n2", alice.get(), chat("n2", "bbbbbbbbbb", "x"), std::nullopt},
      {"nobody is registered on n3", alice.get(), chat("n3", "bbbbbbbbbb", "x"), std::nullopt},
      {"bob's peer ID on n2", alice.get(), chat("n2", "B2b2B2b2B2", "to n2"),
       Json{{"body", "to n2"}, {"networkId", "n2"}, {"senderId", ""}, {"senderName", "me"}}},
      {"an unregistered sender", stranger.get(), chat("n1", "bbbbbbbbbb", "who?"),
       Json{{"body", "who?"}, {"networkId", "n1"}, {"senderId", ""}, {"senderName", "me"}}},
      {"no body, no sender name", alice.get(),
       Json{{"networkId", "n1"}, {"targetId", "bbbbbbbbbb"}, {"type", "chat_message"}},
       Json{{"body", ""}, {"networkId", "n1"}, {"senderId", "aaaaaaaaaa"}, {"senderName", ""}}},
      {"no target", alice.get(), Json{{"networkId", "n1"}, {"type", "chat_message"}}, std::nullopt},
      {"another type", alice.get(),
       Json{{"networkId", "n1"}, {"targetId", "bbbbbbbbbb"}, {"type", "chat"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.from->send(c.message)) << c.what;
    ASSERT_TRUE(c.from->send(chat("n1", "bbbbbbbbbb", "marker"))) << c.what;
    std::optional<Json> first = bob->read_json();
    ASSERT_TRUE(first) << c.what;
    if (c.expected) {
      // The time is taken from the message itself, as it cannot be known beforehand. The read
      // after the comparison must give the marker, which also shows that the case was delivered
      // once and not twice.
      Json expected = *c.expected;
      expected["type"] = "chat_message";
      expected["at"] = (*first)["at"];
      EXPECT_EQ(*first, expected) << c.what;
      first = bob->read_json();
      ASSERT_TRUE(first) << c.what;
    }
    EXPECT_EQ((*first)["body"], "marker") << c.what;
  }

  // Registering again on a network replaces the peer ID there.
  join(*bob, "n1", "cccccccccc");
  // If the old ID still led to bob, this message would be the first he reads, ahead of "new name".
  ASSERT_TRUE(alice->send(chat("n1", "bbbbbbbbbb", "old name")));
  ASSERT_TRUE(alice->send(chat("n1", "cccccccccc", "new name")));
  EXPECT_EQ((*bob->read_json())["body"], "new name");
}

TEST_F(HubAgainstSim, ControlApiLogsPushesClosesAndRefuses) {
  auto first = authenticated();
  join(*first, "n1", "aaaaaaaaaa");
  HubClient spaced(sim.hub_port(), target());
  // Written by hand with spaces that dump() would not produce, so the log check below can tell the
  // text as received from a text parsed and written again.
  ASSERT_TRUE(spaced.send(R"({ "token": ")" + sim.token() + R"(", "type": "auth" })"));
  join(spaced, "n1", "bbbbbbbbbb");
  HubClient silent(sim.hub_port(), target());  // upgraded, never authenticated
  ASSERT_EQ(silent.status(), 101);

  // Every text message as received, oldest first, with its connection.
  const Json connections = control(HttpMethod::Get, "connections");
  ASSERT_EQ(connections.size(), 3u);
  // Connections are listed in the order they were opened: first, spaced, silent.
  const Json spaced_id = connections[1]["connection"];
  const Json log = control(HttpMethod::Get, "messages");
  // Three messages each from first and spaced (auth, register, chat) and none from silent, so
  // index 3 is the auth message of spaced.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3], (Json{{"connection", spaced_id},
                          {"text", R"({ "token": ")" + sim.token() + R"(", "type": "auth" })"}}));
  EXPECT_EQ(log[4]["text"], registration("n1", "bbbbbbbbbb").dump());
  EXPECT_EQ(control(HttpMethod::Delete, "messages"), Json::object());
  EXPECT_EQ(control(HttpMethod::Get, "messages"), Json::array());

  // Push goes to the authenticated connections only, as given.
  EXPECT_EQ(control(HttpMethod::Post, "push", Json{{"text", "not { json"}}), (Json{{"sent", 2}}));
  // Given as an object, the message is written out compactly with its names sorted: "body" comes
  // before "type" in what the clients read below, although it is given second here.
  EXPECT_EQ(control(HttpMethod::Post, "push",
                    Json{{"message", {{"type", "chat_message"}, {"body", "b"}}}}),
            (Json{{"sent", 2}}));
  for (HubClient* client : {first.get(), &spaced}) {
    EXPECT_EQ(client->read(), "not { json");
    EXPECT_EQ(client->read(), R"({"body":"b","type":"chat_message"})");
  }
  // A push needs either a string as "text" or an object as "message".
  for (const char* bad : {"{}", R"({"text": 1})", R"({"message": "text"})", "[]"}) {
    EXPECT_EQ(sim.control(HttpMethod::Post, "_sim/hub/push", bad).status, 400) << bad;
  }

  // Close sends a close frame to every open connection.
  EXPECT_EQ(control(HttpMethod::Post, "close"), (Json{{"closed", 3}}));
  // The first thing silent reads is the close, so neither push was sent to it.
  for (HubClient* client : {first.get(), &spaced, &silent}) {
    EXPECT_EQ(client->read(), std::nullopt);
    EXPECT_EQ(client->close_code(), unsigned(websocket::close_code::normal));
  }
  EXPECT_EQ(control(HttpMethod::Get, "connections"), Json::array());
  EXPECT_EQ(control(HttpMethod::Post, "close"), (Json{{"closed", 0}}));

  // Refusing answers every handshake with 503 until it is ended.
  EXPECT_EQ(control(HttpMethod::Post, "refuse", Json{{"ms", 600000}}), Json::object());
  EXPECT_EQ(HubClient(sim.hub_port(), target()).status(), 503);
  // A wrong token gets 503 here and not 401: refusing comes before the token check.
  EXPECT_EQ(HubClient(sim.hub_port(), "/?auth=wrong").status(), 503);
  EXPECT_EQ(control(HttpMethod::Post, "refuse", Json{{"ms", 0}}), Json::object());
  EXPECT_EQ(HubClient(sim.hub_port(), target()).status(), 101);
  // Upgraded: first, spaced, silent and the client after the refusal. Refused: the two answered
  // with 503. Closing connections does not lower the count.
  EXPECT_EQ(control(HttpMethod::Get, "stats"), (Json{{"upgrades", 4}, {"refused", 2}}));
  // The time must be present and a whole number that is not negative.
  for (const char* bad : {"{}", R"({"ms": -1})", R"({"ms": "5"})", R"({"ms": 1.5})"}) {
    EXPECT_EQ(sim.control(HttpMethod::Post, "_sim/hub/refuse", bad).status, 400) << bad;
  }
}

TEST_F(HubAgainstSim, ClientThatStopsReadingHoldsUpNobody) {
  // Connected but never sending its handshake.
  asio::io_context io;
  // Stays open until the test ends, so everything below happens while the hub is still waiting for
  // this handshake.
  asio::ip::tcp::socket mute(io);
  mute.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), sim.hub_port()));
  // Authenticated, then never reading, with a small receive window: most of
  // what is pushed to it has to wait in the hub.
  HubClient stalled(sim.hub_port(), target(), HubClientOptions{{}, 4096});
  ASSERT_TRUE(stalled.send(auth(sim.token())));
  // The last read on this client. The hub has to know it as authenticated before the pushes, or
  // they would pass it by.
  join(stalled, "n1", "5555555555");
  // 128 << 10 is 131072 bytes, and eight of them make 1 MiB, meant to be more than the small
  // receive window and the sending side's socket buffer take in.
  const Json big{{"text", std::string(128 << 10, 'x')}};
  for (int i = 0; i < 8; ++i) {
    // A push counts as sent once it is accepted for a connection, read or not; waiting for
    // delivery would block this very call.
    ASSERT_EQ(control(HttpMethod::Post, "push", big), (Json{{"sent", 1}}));
  }

  auto alice = authenticated();
  auto bob = authenticated();
  join(*alice, "n1", "aaaaaaaaaa");
  join(*bob, "n1", "bbbbbbbbbb");
  ASSERT_TRUE(alice->send(chat("n1", "bbbbbbbbbb", "still here")));
  EXPECT_EQ((*bob->read_json())["body"], "still here");

  const Json connections = control(HttpMethod::Get, "connections");
  ASSERT_EQ(connections.size(), 3u);  // the mute connection never upgraded
  // Index 0 is stalled, the first to be upgraded. Alice and bob have read everything sent to them,
  // so their queues are empty.
  EXPECT_GT(connections[0]["queued"].get<int>(), 0);
  EXPECT_EQ(connections[1]["queued"], 0);
  EXPECT_EQ(connections[2]["queued"], 0);
}

// Runs the same helpers against a service that has the demo data and a peer who replies to chat
// messages.
class DemoHub : public HubAgainstSim {
 protected:
  DemoHub() : HubAgainstSim({"--token", TOKEN, "--scenario", "demo"}) {}
};

TEST_F(DemoHub, AliceAnswersOnTheOfficeNetwork) {
  // Alice is a LEAF peer and a contact of the demo directory.
  const Json contacts = *parse_json(sim.control(HttpMethod::Get, "app/api/contacts").body);
  const Json peers = *parse_json(sim.control(HttpMethod::Get, "app/api/peers").body);
  ASSERT_EQ(contacts["a1b2c3d4e5"]["nickname"], "Alice");
  // Checks what the scenario has to provide before the chat starts, so that a change in the demo
  // data fails here and not as a missing reply.
  bool alice_is_a_leaf = false;
  for (const Json& peer : peers) {
    alice_is_a_leaf |= peer["address"] == "a1b2c3d4e5" && peer["role"] == "LEAF";
  }
  EXPECT_TRUE(alice_is_a_leaf);

  auto me = authenticated();
  join(*me, OFFICE, OWN_ADDRESS);
  join(*me, "a09acf02337b57d1", OWN_ADDRESS);
  // Not on the lab network: only the second message gets an answer.
  ASSERT_TRUE(me->send(chat("a09acf02337b57d1", "a1b2c3d4e5", "on lab")));
  // Taken after the message on the lab network is sent and before the one that gets the reply, so
  // it is a lower bound for the reply's time.
  const std::int64_t before = epoch_ms();
  ASSERT_TRUE(me->send(chat(OFFICE, "A1B2C3D4E5", "lunch at 12?")));
  // If the message on the lab network were answered as well, that reply would come first and its
  // body would be "Got it: on lab".
  std::optional<Json> reply = me->read_json();
  ASSERT_TRUE(reply);
  ASSERT_TRUE((*reply)["at"].is_number_integer());
  EXPECT_GE((*reply)["at"].get<std::int64_t>(), before);
  EXPECT_EQ(*reply, (Json{{"at", (*reply)["at"]},
                          {"body", "Got it: lunch at 12?"},
                          {"networkId", OFFICE},
                          {"senderId", "a1b2c3d4e5"},
                          {"senderName", "Alice"},
                          {"type", "chat_message"}}));

  // A sender that never registered gets the answer on its own connection.
  auto anonymous = authenticated();
  // Nothing ties this connection to a peer ID, so the reply cannot have been routed by a
  // registration. It must also not end up with `me`, who is registered on the same network.
  ASSERT_TRUE(anonymous->send(chat(OFFICE, "a1b2c3d4e5", "hello")));
  reply = anonymous->read_json();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["body"], "Got it: hello");
  EXPECT_EQ((*reply)["senderId"], "a1b2c3d4e5");
}

}  // namespace
}  // namespace velmora
