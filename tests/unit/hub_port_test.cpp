// Where the chat process looks for the message hub.
#include "core/chat/hub_port.h"

#include <gtest/gtest.h>

#include "sim_session.h"

namespace velmora {
namespace {

using testing::SimProcess;
using testing::synced_session;
using testing::TempDir;

// A usable number is cut to 16 bits, not clamped: 65536 gives 0 and 70000 gives 70000 - 65536 =
// 4464. Wrong type, sign, spelling or nesting gives 9994. 9995.0 and 1e3 fall there too, because
// JSON text with a fraction or exponent parses as floating point.
TEST(HubPortFrom, NonNegativeIntegersGiveTheirLow16BitsAnythingElseTheUsualPort) {
  struct Case {
    std::string answer;
    std::uint16_t port;
  } cases[] = {
      {R"({"zuzuvuPort":9995})", 9995},
      {R"({"zuzuvuPort":0})", 0},
      {R"({"zuzuvuPort":65535})", 65535},
      {R"({"zuzuvuPort":65536})", 0},
      {R"({"zuzuvuPort":70000})", 4464},
      {R"({"zuzuvuPort":18446744073709551615})", 65535},  // past the signed range
      {R"({"other":1,"zuzuvuPort":443})", 443},
      {R"({"zuzuvuPort":"9995"})", 9994},
      {R"({"zuzuvuPort":-1})", 9994},
      {R"({"zuzuvuPort":9995.5})", 9994},
      {R"({"zuzuvuPort":9995.0})", 9994},
      {R"({"zuzuvuPort":1e3})", 9994},
      {R"({"zuzuvuPort":18446744073709551616})", 9994},  // past 64 bits: not an integer
      {R"({"zuzuvuPort":true})", 9994},
      {R"({"zuzuvuPort":null})", 9994},
      {R"({"zuzuvuport":9995})", 9994},
      {R"({})", 9994},
      {R"([{"zuzuvuPort":9995}])", 9994},
      {R"(9995)", 9994},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hub_port_from(parse_json(c.answer)), c.port) << c.answer;
  }
  EXPECT_EQ(hub_port_from(std::nullopt), 9994);
  // Values built in code may be signed.
  EXPECT_EQ(hub_port_from(Json{{"zuzuvuPort", std::int64_t{70000}}}), 4464);
  // The sign has to be checked before the cut to 16 bits: the low bits of -70000 are 61072, which
  // would pass for a port.
  EXPECT_EQ(hub_port_from(Json{{"zuzuvuPort", std::int64_t{-70000}}}), 9994);
}

class HubPortDiscovery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.running()) << "velmora-sim did not start"; }

  SimProcess sim;
  TempDir home;
};

TEST_F(HubPortDiscovery, AsksTheServiceForItsWebrtcConfig) {
  const ServiceSession session = synced_session(sim, home.path());
  ASSERT_TRUE(session.reachable());
  sim.clear_requests();
  EXPECT_EQ(discover_hub_port(session), sim.hub_port());
  const Json requests = sim.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "app/api/webrtc-config");
}

TEST_F(HubPortDiscovery, FallsBackWhenTheAnswerIsUnusable) {
  const ServiceSession session = synced_session(sim, home.path());
  const Json rules[] = {
      {{"path", "app/api/webrtc-config"}, {"status", 404}},
      {{"path", "app/api/webrtc-config"}, {"status", 200}, {"body", "not json"}},
      {{"path", "app/api/webrtc-config"}, {"status", 200}, {"body", R"({"zuzuvuPort":"1"})"}},
  };
  for (const Json& rule : rules) {
    sim.clear_overrides();
    sim.override_answer(rule);
    EXPECT_EQ(discover_hub_port(session), 9994) << rule.dump();
  }
  sim.clear_overrides();
  sim.override_answer(
      {{"path", "app/api/webrtc-config"}, {"status", 200}, {"body", R"({"zuzuvuPort":70000})"}});
  EXPECT_EQ(discover_hub_port(session), 4464);
}

TEST_F(HubPortDiscovery, AClientWithoutSettingsAsksNothing) {
  const ServiceSession session(std::make_unique<ServiceClient>(
      std::vector<std::string>{"status", "network"}, sim.client_options(home.path())));
  EXPECT_EQ(discover_hub_port(session), 9994);
  EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
}  // namespace velmora
