// The actions of composed rows, run by label: their effects on the client's
// queues, the saved networks and their file, the windows and the quit flag.
#include "core/tray/menu_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "core/base/application_paths.h"
#include "core/base/bidi_isolation.h"
#include "core/service/saved_networks.h"
#include "core/tray/children.h"
#include "core/tray/compose_menu.h"
#include "menu_fixture.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::click;
using testing::make_context;
using testing::TempDir;

using Posts = std::deque<std::pair<std::string, std::string>>;

const char* const kOffice = R"({"status":{"address":"abcdef0123","version":"1.2.3"},
  "network":[{"id":"a1b2c3d4e5f60718","name":"office \"HQ\"","status":"OK",
              "allowManaged":false,"allowGlobal":true,"allowDefault":false,"allowDNS":true}]})";

TEST(MenuActions, TogglesQueueTheOppositeOfTheShownState) {
  TrayContext ctx = make_context(kOffice);
  const auto rows = compose_menu(ctx);
  click(rows, "Allow DNS Configuration");
  click(rows, "Allow DNS Configuration");  // same menu: same request again
  click(rows, "Allow Managed Addresses");
  click(rows, "Allow Assignment of Global IPs");
  click(rows, "Allow Default Router Override");
  const std::string path = "network/a1b2c3d4e5f60718";
  EXPECT_EQ(ctx.client->lock()->pending_posts, (Posts{
                                                   {path, "{ \"allowDNS\": false }"},
                                                   {path, "{ \"allowDNS\": false }"},
                                                   {path, "{ \"allowManaged\": true }"},
                                                   {path, "{ \"allowGlobal\": false }"},
                                                   {path, "{ \"allowDefault\": true }"},
                                               }));
  EXPECT_TRUE(ctx.client->lock()->pending_deletes.empty());
}

TEST(MenuActions, AClickedSwitchKeepsItsNewStateUntilTheServiceWasSeenToTakeIt) {
  TrayContext ctx = make_context(kOffice);
  const auto shown = [&](const char* label) {
    const auto rows = compose_menu(ctx);
    const TrayMenuItem::Item* item = testing::find_item(rows, label);
    return item != nullptr && item->checked;
  };
  click(compose_menu(ctx), "Allow DNS Configuration");
  // The snapshot still says true (no answer yet): the row shows the click.
  EXPECT_FALSE(shown("Allow DNS Configuration"));
  EXPECT_FALSE(shown("Allow Managed Addresses"));  // the others as reported
  EXPECT_TRUE(shown("Allow Assignment of Global IPs"));

  // The worker takes the write; a second click on the new menu comes after.
  const std::uint64_t taken = ctx.client->lock()->pending_options.mark_taken();
  click(compose_menu(ctx), "Allow Managed Addresses");
  // The synchronisation after the first answer: the service refused it, so
  // the row shows what it reports again; the later click still holds.
  EXPECT_TRUE(ctx.client->lock()->pending_options.settle(taken));
  EXPECT_TRUE(shown("Allow DNS Configuration"));
  EXPECT_TRUE(shown("Allow Managed Addresses"));
  EXPECT_FALSE(ctx.client->lock()->pending_options.settle(taken));

  // A click on a row showing its pending state sends the opposite of that.
  ctx.client->lock()->pending_posts.clear();
  click(compose_menu(ctx), "Allow Managed Addresses");
  EXPECT_EQ(ctx.client->lock()->pending_posts,
            (Posts{{"network/a1b2c3d4e5f60718", "{ \"allowManaged\": false }"}}));
  EXPECT_FALSE(shown("Allow Managed Addresses"));
}

TEST(MenuActions, OnlyWellFormedNetworkIdsAreActedOn) {
  // A network or saved entry whose ID is not 16 hex digits is shown, but no
  // row of it makes a request: not from the menu, not from its actions.
  struct Case {
    const char* what;
    std::string id;
  } cases[] = {
      {"empty", ""},
      {"a path", "../status?x"},
      {"15 digits", "a1b2c3d4e5f6071"},
      {"17 digits", "a1b2c3d4e5f607189"},
      {"16 characters, not all hex", "a1b2c3d4e5f6071g"},
      {"16 bytes with a space", "a1b2c3d4e5f6071 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A saved entry's ID is 16 bytes or no row is made of it at all.
    const std::string saved_id = "zzzzzzzzzzzzzzzz";
    TrayContext ctx = make_context(
        Json{{"network", Json::array({Json{{"id", c.id}, {"name", "odd"}, {"status", "OK"}}})}}
            .dump());
    ctx.client->lock()->saved_networks[saved_id] =
        Json{{"id", saved_id}, {"name", "kept"}, {"settings", "{}"}};
    const auto rows = compose_menu(ctx);
    ASSERT_NE(testing::find_item(rows, "Network ID:\t\t  " + isolate_direction(c.id)), nullptr);
    for (const char* label :
         {"Allow Managed Addresses", "Allow Assignment of Global IPs",
          "Allow Default Router Override", "Allow DNS Configuration", "Disconnect ", "Reconnect"}) {
      const TrayMenuItem::Item* item = testing::find_item(rows, label);
      ASSERT_NE(item, nullptr) << label;
      EXPECT_TRUE(item->disabled) << label;
      EXPECT_FALSE(item->action.has_value()) << label;
    }
    click(rows, "Forget");  // only the saved entry itself: no request
    // The actions themselves, should anything bind them to such an ID.
    toggle_option_action(ctx.client, c.id, "allowDNS", true)();
    disconnect_action(ctx.client, c.id, "odd", "{}")();
    reconnect_action(ctx.client, c.id, "{}")();
    auto client = ctx.client->lock();
    client->queue_post("network/" + c.id, "{}");
    client->queue_delete("network/" + c.id);
    EXPECT_TRUE(client->pending_posts.empty());
    EXPECT_TRUE(client->pending_deletes.empty());
  }
  // Upper-case digits are hex digits too.
  TrayContext ctx = make_context(R"({"network":[{"id":"A1B2C3D4E5F60718","status":"OK"}]})");
  click(compose_menu(ctx), "Disconnect ");
  EXPECT_EQ(ctx.client->lock()->pending_deletes,
            std::deque<std::string>{"network/A1B2C3D4E5F60718"});
}

TEST(MenuActions, DisconnectQueuesDeleteAndSavesWhatWasComposed) {
  TempDir dir;
  TrayContext ctx = make_context(kOffice, true, dir.file("saved_networks.json"));
  const auto rows = compose_menu(ctx);
  std::string settings;
  {
    auto client = ctx.client->lock();
    settings = dump_compact(client->networks()[0].second);
    // The action works from what it was bound to, not from the live state.
    client->results = Json::object();
    client->changed->store(false);
  }
  click(rows, "Disconnect ");
  {
    auto client = ctx.client->lock();
    EXPECT_EQ(client->pending_deletes, std::deque<std::string>{"network/a1b2c3d4e5f60718"});
    EXPECT_TRUE(client->pending_posts.empty());
    EXPECT_EQ(
        client->saved_networks["a1b2c3d4e5f60718"],
        (Json{{"id", "a1b2c3d4e5f60718"}, {"name", "office \"HQ\""}, {"settings", settings}}));
    EXPECT_TRUE(client->changed->load());
  }
  EXPECT_EQ(load_saved_networks(dir.file("saved_networks.json")),
            ctx.client->lock()->saved_networks);
  // The whole network object as compact JSON, members in byte order.
  EXPECT_EQ(settings,
            R"({"allowDNS":true,"allowDefault":false,"allowGlobal":true,"allowManaged":false,)"
            R"("id":"a1b2c3d4e5f60718","name":"office \"HQ\"","status":"OK"})");

  // Once the service no longer lists it, it moves to the saved rows.
  ctx.client->lock()->results = Json::parse(R"({"network":[]})");
  const auto after = compose_menu(ctx);
  EXPECT_NE(testing::find_item(after, "Reconnect"), nullptr);
  EXPECT_NE(testing::render(after).find("> a1b2c3d4e5f60718\toffice \"HQ\"  \n"),
            std::string::npos);
}

TEST(MenuActions, DisconnectReplacesAnEarlierSave) {
  TrayContext ctx = make_context(kOffice);
  ctx.client->lock()->saved_networks =
      Json::parse(R"({"a1b2c3d4e5f60718":{"id":"a1b2c3d4e5f60718","name":"old","settings":"{}"}})");
  click(compose_menu(ctx), "Disconnect ");
  EXPECT_EQ(ctx.client->lock()->saved_networks["a1b2c3d4e5f60718"]["name"], "office \"HQ\"");
}

TEST(MenuActions, ReconnectSendsTheSavedSettingsAndKeepsTheEntry) {
  TempDir dir;
  TrayContext ctx = make_context(R"({"network":[]})", true, dir.file("saved_networks.json"));
  const std::string settings = R"({"allowDNS":true,"id":"a1b2c3d4e5f60718","name":"x y"})";
  ctx.client->lock()->saved_networks = Json{
      {"a1b2c3d4e5f60718", {{"id", "a1b2c3d4e5f60718"}, {"name", "x"}, {"settings", settings}}},
      {"b1b2c3d4e5f60718", {{"id", "b1b2c3d4e5f60718"}}}};
  const auto rows = compose_menu(ctx);
  click(rows, "Reconnect");  // the first saved row
  auto client = ctx.client->lock();
  EXPECT_EQ(client->pending_posts, (Posts{{"network/a1b2c3d4e5f60718", settings}}));
  EXPECT_EQ(client->saved_networks.size(), 2u);
  EXPECT_FALSE(dir.exists("saved_networks.json"));  // nothing to publish
}

TEST(MenuActions, ReconnectWithoutSettingsSendsAnEmptyBody) {
  TrayContext ctx = make_context(R"({})");
  ctx.client->lock()->saved_networks =
      Json{{"a1b2c3d4e5f60718", {{"id", "a1b2c3d4e5f60718"}, {"settings", 5}}}};
  click(compose_menu(ctx), "Reconnect");
  EXPECT_EQ(ctx.client->lock()->pending_posts, (Posts{{"network/a1b2c3d4e5f60718", ""}}));
}

TEST(MenuActions, ForgetRewritesTheFileEvenWhenAlreadyGone) {
  TempDir dir;
  TrayContext ctx = make_context(R"({})", true, dir.file("saved_networks.json"));
  ctx.client->lock()->saved_networks = Json::parse(
      R"({"a1b2c3d4e5f60718":{"id":"a1b2c3d4e5f60718"},"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");
  const auto rows = compose_menu(ctx);
  click(rows, "Forget");
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");

  // The same (now stale) row again: nothing to remove, still published.
  std::filesystem::remove(dir.file("saved_networks.json"));
  ctx.client->lock()->changed->store(false);
  click(rows, "Forget");
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");
  EXPECT_TRUE(ctx.client->lock()->changed->load());
}

TEST(MenuActions, QuitSetsTheFlagInBothMenus) {
  for (bool reachable : {false, true}) {
    TrayContext ctx = make_context(R"({})", reachable);
    click(compose_menu(ctx), "Quit Velmora UI ");
    EXPECT_TRUE(ctx.quit_requested->load());
  }
}

TEST(MenuActions, CopyHelpers) {
  EXPECT_EQ(address_without_prefix("10.147.17.5/24"), "10.147.17.5");
  EXPECT_EQ(address_without_prefix("fd00::5/88/1"), "fd00::5");
  EXPECT_EQ(address_without_prefix("10.147.17.5"), "10.147.17.5");
  EXPECT_EQ(address_without_prefix("/24"), "");
  EXPECT_EQ(copy_notification_body(true, "Copied address to clipboard."),
            "Copied address to clipboard.");
  EXPECT_EQ(copy_notification_body(false, "Copied address to clipboard."),
            "Could not copy to clipboard.");
  EXPECT_EQ(toggle_body("allowManaged", false), "{ \"allowManaged\": true }");
}

// Restores the application paths a test replaced.
class ScopedApplicationPath {
 public:
  explicit ScopedApplicationPath(const std::string& executable) : saved_(application_paths()) {
    ApplicationPaths paths = saved_;
    paths.application_path = executable;
    set_application_paths(paths);
  }
  ~ScopedApplicationPath() { set_application_paths(saved_); }

 private:
  ApplicationPaths saved_;
};

std::string wait_for_file(const TempDir& dir, const std::string& name) {
  for (int i = 0; i < 500 && !dir.exists(name); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return dir.read(name);
}

TEST(MenuActions, WindowRowsStartTheExecutableWithTheirMode) {
  TempDir dir;
  dir.write("app", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/$1.args\"\n");
  chmod(dir.file("app").c_str(), 0755);
  ScopedApplicationPath app(dir.file("app"));

  TrayContext ctx = make_context(kOffice);
  const auto rows = compose_menu(ctx);
  click(rows, "About ");
  click(rows, "Secure Chat...");
  EXPECT_EQ(wait_for_file(dir, "about.args"), "about|1.2.3|");
  EXPECT_EQ(wait_for_file(dir, "secure_chat.args"), "secure_chat|");
  for (const auto& slot : {ctx.about_child, ctx.chat_child}) {
    const auto pid = slot->lock()->pid;
    ASSERT_TRUE(pid.has_value());
    waitpid(*pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace velmora
