// The chat process's service session against the stand-in: what its one
// synchronisation finds holds for the process's life; requests go out with
// the token.
#include "core/service/service_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_session.h"

namespace velmora {
namespace {

using testing::SimProcess;
using testing::synced_session;
using testing::TempDir;

std::vector<std::string> ids_of(const std::vector<std::pair<std::string, Json>>& networks) {
  std::vector<std::string> ids;
  for (const auto& [id, network] : networks) {
    EXPECT_EQ(string_member(network, "id"), id);
    ids.push_back(id);
  }
  return ids;
}

TEST(ServiceSession, OneSynchronisationFindsTheServiceAndHoldsAfterItGoes) {
  SimProcess sim{{"--scenario", "demo"}};
  ASSERT_TRUE(sim.running()) << "velmora-sim did not start";
  TempDir home;
  ServiceSession session = synced_session(sim, home.path());

  ASSERT_TRUE(session.reachable());
  EXPECT_EQ(session.auth_token(), sim.token());
  EXPECT_EQ(session.self_address(), "7e3a9c51d2");
  const std::vector<std::string> ids = ids_of(session.networks());
  EXPECT_EQ(ids.size(), 3U);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // With the token, below the service's root, whether or not the path
  // starts with a slash.
  const std::optional<Json> config = session.get_json("/app/api/webrtc-config");
  ASSERT_TRUE(config);
  EXPECT_EQ(member(*config, "zuzuvuPort")->get<int>(), sim.hub_port());
  EXPECT_TRUE(session.get_json("app/api/webrtc-config"));

  // Nothing is asked again: the state stays what it was, requests fail.
  sim.stop();
  EXPECT_TRUE(session.reachable());
  EXPECT_EQ(session.self_address(), "7e3a9c51d2");
  EXPECT_EQ(session.networks().size(), 3U);
  EXPECT_FALSE(session.get_json("/app/api/webrtc-config"));
}

TEST(ServiceSession, AServiceThatDoesNotAnswerIsNotReachable) {
  SimProcess sim{{"--scenario", "demo"}};
  ASSERT_TRUE(sim.running()) << "velmora-sim did not start";
  sim.stop();  // its token and port files stay
  TempDir home;
  const ServiceSession session = synced_session(sim, home.path());
  EXPECT_FALSE(session.reachable());
  EXPECT_TRUE(session.networks().empty());
  EXPECT_EQ(session.self_address(), "");
  EXPECT_FALSE(session.get_json("status"));
}

TEST(ServiceSession, WithoutAServiceItKnowsOnlyWhatItWasGiven) {
  ServiceSession session = ServiceSession::without_service(
      "7e3a9c51d2", {{"8056c2e21c000001", Json{{"id", "8056c2e21c000001"}}}});
  session.sync();  // nothing to ask
  EXPECT_FALSE(session.reachable());
  EXPECT_EQ(session.auth_token(), "");
  EXPECT_EQ(session.self_address(), "7e3a9c51d2");
  EXPECT_EQ(ids_of(session.networks()), std::vector<std::string>{"8056c2e21c000001"});
  EXPECT_FALSE(session.get_json("status"));
}

}  // namespace
}  // namespace velmora
