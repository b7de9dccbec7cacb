// What the service worker does with the commands it is sent and when it
// publishes: on its own client's state, without a service behind it (the
// passes against the stand-in are in service_client_http_test).
#include "core/service/worker.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/service/service_snapshot.h"
#include "menu_fixture.h"
#include "temp_dir.h"

namespace velmora {
namespace {

namespace svc = service_command;
using testing::TempDir;
using testing::WorkerFixture;

void answer(ServiceClient& client, const std::string& path, const std::string& body) {
  HttpResponse response;
  response.status = 200;
  response.body = body;
  client.apply_answer(path, read_path_answer(std::move(response)));
}

TEST(Worker, AJoinIsPendingUntilTheServiceListsIt) {
  WorkerFixture f(R"({"network":[]})");
  f.send(svc::Join{"a1b2c3d4e5f60718"});
  f.send(svc::Join{"b1b2c3d4e5f60718"});
  EXPECT_EQ(f.client().pending_posts.size(), 2u);
  EXPECT_TRUE(f.worker.publish_if_due());
  ASSERT_TRUE(f.published);
  EXPECT_EQ(f.published->pending_join_ids,
            (std::vector<std::string>{"a1b2c3d4e5f60718", "b1b2c3d4e5f60718"}));
  // Listed: forgotten, for good (a later state without it shows no row).
  answer(f.client(), "network", R"([{"id":"a1b2c3d4e5f60718","status":"OK"}])");
  ASSERT_TRUE(f.worker.publish_if_due());
  EXPECT_EQ(f.published->pending_join_ids, std::vector<std::string>{"b1b2c3d4e5f60718"});
  answer(f.client(), "network", "[]");
  ASSERT_TRUE(f.worker.publish_if_due());
  EXPECT_EQ(f.published->pending_join_ids, std::vector<std::string>{"b1b2c3d4e5f60718"});
}

TEST(Worker, PublishesWhenSomethingShownChangedOrWhenAsked) {
  WorkerFixture f(R"({"status":{"address":"ABCDEF0123"}})");
  EXPECT_TRUE(f.worker.publish_if_due());  // a new client has everything to show
  EXPECT_FALSE(f.worker.publish_if_due());
  EXPECT_EQ(f.publications, 1);
  EXPECT_EQ(f.published->self_address, "abcdef0123");

  // A switch clicked shows its new state from the next snapshot on.
  f.send(svc::SetOption{"a1b2c3d4e5f60718", "allowDNS", true});
  EXPECT_TRUE(f.worker.publish_if_due());
  EXPECT_TRUE(f.published->pending_options.shown("a1b2c3d4e5f60718", "allowDNS", false));

  // Asked to publish again (the menu host changed): the same state, anew.
  CommandChannel::Batch again;
  again.publish_again = true;
  f.worker.handle(std::move(again));
  const SnapshotPtr before = f.published;
  EXPECT_TRUE(f.worker.publish_if_due());
  EXPECT_NE(f.published, before);
  EXPECT_EQ(f.published->self_address, before->self_address);
  EXPECT_FALSE(f.worker.publish_if_due());

  // Asked again by a loop that composed an older snapshot than the last one
  // published: that one, composed anew anyway, answers it.
  again = {};
  again.publish_again = true;
  again.publish_again_after = f.published->number - 1;
  f.worker.handle(std::move(again));
  EXPECT_FALSE(f.worker.publish_if_due());
  again = {};
  again.publish_again = true;
  again.publish_again_after = f.published->number;
  f.worker.handle(std::move(again));
  EXPECT_TRUE(f.worker.publish_if_due());
}

TEST(Worker, ASynchronisationToBeSeenIsPublishedWhateverItFound) {
  // No service at all: every pass finds the same nothing.
  TempDir empty_service, home;
  ServiceClient::Options options;
  options.discovery.service_home = empty_service.path();
  options.home = [&] { return std::optional<std::string>(home.path()); };
  int publications = 0;
  ServiceWorker worker(ServiceClient({"status", "network"}, options),
                       [&](SnapshotPtr) { ++publications; });
  // The first look for a token changes what is shown; the next ones not.
  worker.pass(true);
  worker.publish_if_due();
  EXPECT_TRUE(worker.pass(true));
  EXPECT_FALSE(worker.publish_if_due());

  const int before = publications;
  CommandChannel::Batch seen;
  seen.sync_seen = true;
  worker.handle(std::move(seen));
  EXPECT_TRUE(worker.take_fresh_state_wanted());
  EXPECT_FALSE(worker.publish_if_due());  // not before the pass
  EXPECT_TRUE(worker.pass(true));
  EXPECT_TRUE(worker.publish_if_due());
  EXPECT_FALSE(worker.publish_if_due());
  EXPECT_EQ(publications, before + 1);
}

TEST(Worker, TheParsedStateGoesWithTheSnapshotAndIsParsedAgainFromItsBytes) {
  WorkerFixture f("{}");
  answer(f.client(), "network", R"([{"id":"b1b2c3d4e5f60718"},{"id":"a1b2c3d4e5f60718"}])");
  const SnapshotPtr first = f.worker.snapshot();
  ASSERT_EQ(first->networks.size(), 2u);
  EXPECT_EQ(first->networks[0].first, "a1b2c3d4e5f60718");  // sorted
  // Between snapshots the worker keeps only the bytes.
  EXPECT_TRUE(f.client().results.empty());
  const SnapshotPtr second = f.worker.snapshot();
  ASSERT_EQ(second->networks.size(), 2u);
  EXPECT_EQ(second->networks[1].first, "b1b2c3d4e5f60718");
  EXPECT_EQ(f.client().listed_network("b1b2c3d4e5f60718"), Json({{"id", "b1b2c3d4e5f60718"}}));
  EXPECT_EQ(f.client().listed_network("c1b2c3d4e5f60718"), std::nullopt);
}

TEST(Worker, ThePermissionNoticeIsNumberedAndTheTokenAskedForAgain) {
  WorkerFixture f("{}", false);
  f.client().escalation.record(EscalationOutcome::Declined, SteadyTime{});
  SnapshotPtr s = f.worker.snapshot();
  EXPECT_EQ(s->permission_wait, EscalationOutcome::Declined);
  ASSERT_TRUE(s->permission_notice);
  EXPECT_EQ(s->permission_notice_number, 1u);
  // Kept in every later snapshot under the same number, so a skipped one
  // loses nothing and a later one raises nothing again.
  s = f.worker.snapshot();
  EXPECT_EQ(s->permission_notice_number, 1u);
  EXPECT_TRUE(s->awaiting_token);

  f.send(svc::AskForToken{});
  EXPECT_EQ(f.client().escalation.state(), EscalationGate::State::Free);
}

TEST(WorkerSnapshots, OneWakePerPublicationAndTheLatestWins) {
  int wakes = 0;
  LatestSnapshot latest([&] { ++wakes; });
  EXPECT_EQ(latest.take(), nullptr);
  auto first = std::make_shared<ServiceSnapshot>();
  auto second = std::make_shared<ServiceSnapshot>();
  second->self_address = "second";
  latest.publish(first);
  latest.publish(second);
  EXPECT_EQ(wakes, 2);
  // The loop woke late: it composes from the latest only, once.
  EXPECT_EQ(latest.take(), second);
  EXPECT_EQ(latest.take(), nullptr);
  // The loop held no other reference: the older one is gone.
  EXPECT_EQ(first.use_count(), 1);
}

}  // namespace
}  // namespace velmora
