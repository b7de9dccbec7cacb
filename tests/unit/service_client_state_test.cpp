// The client's read accessors over a state snapshot set by hand, and how one
// polled answer is read and applied.
#include <gtest/gtest.h>

#include "core/base/change_hash.h"
#include "core/base/wall_clock.h"
#include "core/service/loopback_url.h"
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
      // Not cut short at a NUL.
      {R"({"status":{"address":"AB\u0000CD"}})", std::string("AB\0CD", 5),
       std::string("ab\0cd", 5)},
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
  EXPECT_TRUE(c.changed());  // a new client starts with the flag raised
}

TEST(ServiceClientState, ReadPathAnswerParsesAndHashesOnlyA200) {
  const PathAnswer ok = read_path_answer({200, R"({"address":"abc"})"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.value, Json({{"address", "abc"}}));
  EXPECT_EQ(ok.hash, hash_result(ok.value));
  const PathAnswer not_json = read_path_answer({200, "{oops"});
  EXPECT_TRUE(not_json.unreadable);
  EXPECT_TRUE(not_json.value.is_null());
  EXPECT_FALSE(not_json.body);
  EXPECT_FALSE(ok.unreadable);
  const PathAnswer rejected = read_path_answer({503, "{}"});
  EXPECT_EQ(rejected.status, 503);
  EXPECT_TRUE(rejected.value.is_null());
  EXPECT_EQ(rejected.hash, 0u);
}

TEST(ServiceClientState, ApplyAnswerStoresChangedValuesOnly) {
  ServiceClient c({"status"}, ServiceClient::Options{});
  c.take_changed();
  EXPECT_FALSE(c.apply_answer("status", read_path_answer({200, R"({"a":1,"clock":1})"})));
  EXPECT_TRUE(c.online);
  EXPECT_TRUE(c.take_changed());
  EXPECT_EQ(c.results["status"]["clock"], 1);
  // A new clock alone is no change: the stored value stays as it was.
  c.apply_answer("status", read_path_answer({200, R"({"a":1,"clock":2})"}));
  EXPECT_FALSE(c.changed());
  EXPECT_EQ(c.results["status"]["clock"], 1);
  c.apply_answer("status", read_path_answer({200, R"({"a":2})"}));
  EXPECT_TRUE(c.changed());
  EXPECT_EQ(c.results["status"], Json({{"a", 2}}));
  EXPECT_EQ(c.result_hashes["status"], hash_result(c.results["status"]));
}

// A body that arrives byte for byte as the last accepted one is neither
// parsed nor stored again, and still counts as an answer; any other body is
// read as usual, and the invalid UTF-8 of a raw body is repaired first.
TEST(ServiceClientState, AnUnchangedBodyIsOnlyCompared) {
  ServiceClient c({"network"}, ServiceClient::Options{});
  auto answer = [&](const std::string& body) {
    const auto last = c.last_bodies.find("network");
    return read_path_answer({200, body},
                            last == c.last_bodies.end() ? nullptr : last->second.get());
  };
  c.apply_answer("network", answer(R"([{"id":"a","name":"x\u00e9"}])"));
  const std::uint64_t hash = c.result_hashes["network"];
  c.take_changed();
  c.online = false;

  const PathAnswer same = answer(R"([{"id":"a","name":"x\u00e9"}])");
  EXPECT_TRUE(same.unchanged);
  EXPECT_TRUE(same.value.is_null());
  c.apply_answer("network", same);
  EXPECT_TRUE(c.online);
  EXPECT_FALSE(c.changed());
  EXPECT_EQ(c.result_hashes["network"], hash);
  EXPECT_EQ(c.results["network"][0]["name"], "x\xC3\xA9");

  // Same value, other bytes: parsed, hashed, no change; its bytes are kept.
  const PathAnswer respelled = answer(R"([ {"name":"x\u00e9","id":"a"} ])");
  EXPECT_FALSE(respelled.unchanged);
  c.apply_answer("network", respelled);
  EXPECT_FALSE(c.changed());
  EXPECT_TRUE(answer(R"([ {"name":"x\u00e9","id":"a"} ])").unchanged);

  const PathAnswer invalid = answer("[\"\xFF\"]");
  EXPECT_FALSE(invalid.unchanged);
  EXPECT_EQ(invalid.value, Json::array({"\xEF\xBF\xBD"}));
  c.apply_answer("network", invalid);
  EXPECT_TRUE(c.changed());
  EXPECT_TRUE(answer("[\"\xFF\"]").unchanged);
}

// Between refreshes the parsed state may be freed: restored, it is what the
// kept bytes say, whatever came meanwhile (the same bytes, the same value in
// other bytes, or a change, which brings its own parsed value).
TEST(ServiceClientState, AReleasedStateIsRestoredFromTheLatestBytes) {
  ServiceClient c({"status", "network"}, ServiceClient::Options{});
  const auto apply = [&](const char* path, const std::string& body) {
    const auto last = c.last_bodies.find(path);
    c.apply_answer(
        path,
        read_path_answer({200, body}, last == c.last_bodies.end() ? nullptr : last->second.get()));
  };
  apply("status", R"({"address":"abc","clock":1})");
  apply("network", R"([{"id":"a","name":"x"}])");
  const Json before = c.results;
  struct Case {
    const char* name;
    const char* network;  // what the service answers while released, if anything
    const char* name_after;
  } cases[] = {
      {"nothing came", nullptr, "x"},
      {"the same bytes", R"([{"id":"a","name":"x"}])", "x"},
      {"the same value respelled", R"([ {"name":"x","id":"a"} ])", "x"},
      {"a rename", R"([{"id":"a","name":"y"}])", "y"},
  };
  for (const auto& k : cases) {
    c.release_results();
    EXPECT_FALSE(c.results.contains("network")) << k.name;
    if (k.network) apply("network", k.network);
    c.restore_results();
    EXPECT_EQ(c.results["network"][0]["name"], k.name_after) << k.name;
    EXPECT_EQ(c.results["status"], before["status"]) << k.name;
    // A second restore changes nothing.
    const Json restored = c.results;
    c.restore_results();
    EXPECT_EQ(c.results, restored) << k.name;
  }
}

TEST(ServiceClientState, ApplyAnswerWithoutA200) {
  ServiceClient c({"status"}, ServiceClient::Options{});
  c.port = 9993;
  c.auth_token = "t";
  c.online = true;
  c.retries_left = 1;
  EXPECT_FALSE(c.apply_answer("status", read_path_answer({0, ""})));
  EXPECT_FALSE(c.online);
  EXPECT_EQ(c.auth_token, "t");  // no answer: the same service is tried again
  EXPECT_FALSE(c.apply_answer("status", read_path_answer({401, ""})));
  EXPECT_EQ(c.auth_token, "");
  EXPECT_EQ(c.port, 0);
  c.port = 9993;
  c.auth_token = "t";
  c.retries_left = 0;
  EXPECT_TRUE(c.apply_answer("status", read_path_answer({503, ""})));
  EXPECT_EQ(c.auth_token, "t");  // spent: the caller ends the process instead
  EXPECT_TRUE(c.results.empty());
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
