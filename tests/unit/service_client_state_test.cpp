// The client's read accessors over a state snapshot set by hand.
#include <gtest/gtest.h>

#include "core/service/service_client.h"

namespace velmora {
namespace {

ServiceClient client_with(const char* results) {
  ServiceClient c({"status", "network"}, ServiceClient::Options{});
  c.results = *parse_json(results);
  return c;
}

TEST(ServiceClientState, WithAndSelfAddress) {
  struct Case {
    const char* results;
    Json with;
    std::string address;
  } cases[] = {
      {R"({})", nullptr, ""},
      {R"({"status":{}})", nullptr, ""},
      {R"({"status":{"address":7}})", 7, ""},
      {R"({"status":{"address":{"a":1}}})", nullptr, ""},
      {R"({"status":"x"})", nullptr, ""},
      {R"({"status":{"address":"ABCDEF0123"}})", "ABCDEF0123", "abcdef0123"},
  };
  for (const auto& c : cases) {
    ServiceClient client = client_with(c.results);
    EXPECT_EQ(client.with("status", "address"), c.with) << c.results;
    EXPECT_EQ(client.self_address(), c.address) << c.results;
  }
}

TEST(ServiceClientState, NetworksKeepsObjectsWithStringIdsInIdOrder) {
  ServiceClient client = client_with(
      R"({"network":[3,{"name":"no id"},{"id":"b","n":1},{"id":5},{"id":"a","n":2},{"id":"b","n":3}]})");
  auto list = client.networks();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, "a");
  EXPECT_EQ(list[1].second["n"], 1);  // equal IDs keep their array order
  EXPECT_EQ(list[2].second["n"], 3);
  EXPECT_TRUE(client_with(R"({"network":{"id":"a"}})").networks().empty());
}

TEST(ServiceClientState, ReachableNeedsPortTokenAndOnline) {
  ServiceClient c({"status"}, ServiceClient::Options{});
  EXPECT_FALSE(c.configured());
  c.port = 1;
  c.auth_token = "t";
  EXPECT_TRUE(c.configured());
  EXPECT_FALSE(c.reachable());
  c.online = true;
  EXPECT_TRUE(c.reachable());
  EXPECT_TRUE(c.changed->load());  // a new client starts with the flag raised
}

TEST(ServiceClientState, NetworkPathsAreEncoded) {
  EXPECT_EQ(network_path("a1b2c3d4e5f60718"), "network/a1b2c3d4e5f60718");
  EXPECT_EQ(network_path("../status?x=1"), "network/..%2Fstatus%3Fx%3D1");
  EXPECT_EQ(join_url("http://127.0.0.1:9993/", "/peer"), "http://127.0.0.1:9993/peer");
  EXPECT_EQ(join_url("http://127.0.0.1:9993/", "peer"), "http://127.0.0.1:9993/peer");
}

TEST(ServiceClientState, MillisecondsSinceEpoch) {
  const auto before = ms_since_epoch();
  EXPECT_GT(before, 1700000000000ull);
  EXPECT_GE(ms_since_epoch(), before);
}

}  // namespace
}  // namespace velmora
