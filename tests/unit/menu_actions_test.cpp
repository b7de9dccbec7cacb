// The commands of composed rows, run by label: what the worker makes of them
// (the client's queues, the saved networks and their file), and what the
// dispatcher does (the channel, the windows, the quit flag).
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

using testing::command_of;
using testing::make_snapshot;
using testing::TempDir;
using testing::WorkerFixture;

using Posts = std::deque<std::pair<std::string, std::string>>;

// Two options are on and two are off, so the tests toggle in both directions. The quotes in the
// name make any slip in JSON escaping visible.
const char* const kOffice = R"({"status":{"address":"abcdef0123","version":"1.2.3"},
  "network":[{"id":"a1b2c3d4e5f60718","name":"office \"HQ\"","status":"OK",
              "allowManaged":false,"allowGlobal":true,"allowDefault":false,"allowDNS":true}]})";

TEST(MenuActions, TogglesQueueTheOppositeOfTheShownState) {
  WorkerFixture f(kOffice);
  const auto rows = f.menu();
  EXPECT_EQ(command_of(rows, "Allow DNS Configuration"),
            MenuCommand(menu_command::Toggle{"a1b2c3d4e5f60718", "allowDNS", true}));
  f.run(command_of(rows, "Allow DNS Configuration"));
  f.run(command_of(rows, "Allow DNS Configuration"));  // same menu: same request again
  f.run(command_of(rows, "Allow Managed Addresses"));
  f.run(command_of(rows, "Allow Assignment of Global IPs"));
  f.run(command_of(rows, "Allow Default Router Override"));
  const std::string path = "network/a1b2c3d4e5f60718";
  EXPECT_EQ(f.client().pending_posts, (Posts{
                                          {path, "{ \"allowDNS\": false }"},
                                          {path, "{ \"allowDNS\": false }"},
                                          {path, "{ \"allowManaged\": true }"},
                                          {path, "{ \"allowGlobal\": false }"},
                                          {path, "{ \"allowDefault\": true }"},
                                      }));
  EXPECT_TRUE(f.client().pending_deletes.empty());
}

TEST(MenuActions, AClickedSwitchKeepsItsNewStateUntilTheServiceWasSeenToTakeIt) {
  WorkerFixture f(kOffice);
  const auto shown = [&](const char* label) {
    const auto rows = f.menu();
    const TrayMenuItem::Item* item = testing::find_item(rows, label);
    return item != nullptr && item->checked;
  };
  f.run(command_of(f.menu(), "Allow DNS Configuration"));
  // The state still says true (no answer yet): the row shows the click.
  EXPECT_FALSE(shown("Allow DNS Configuration"));
  EXPECT_FALSE(shown("Allow Managed Addresses"));  // the others as reported
  EXPECT_TRUE(shown("Allow Assignment of Global IPs"));

  // The worker takes the write; a second click on the new menu comes after.
  const std::uint64_t taken = f.client().pending_options.mark_taken();
  f.run(command_of(f.menu(), "Allow Managed Addresses"));
  // The synchronisation after the first answer: the service refused it, so
  // the row shows what it reports again; the later click still holds.
  EXPECT_TRUE(f.client().pending_options.settle(taken));
  EXPECT_TRUE(shown("Allow DNS Configuration"));
  EXPECT_TRUE(shown("Allow Managed Addresses"));
  EXPECT_FALSE(f.client().pending_options.settle(taken));

  // A click on a row showing its pending state sends the opposite of that.
  f.client().pending_posts.clear();
  f.run(command_of(f.menu(), "Allow Managed Addresses"));
  EXPECT_EQ(f.client().pending_posts,
            (Posts{{"network/a1b2c3d4e5f60718", "{ \"allowManaged\": false }"}}));
  EXPECT_FALSE(shown("Allow Managed Addresses"));
}

TEST(MenuActions, OnlyWellFormedNetworkIdsAreActedOn) {
  // A network or saved entry whose ID is not 16 hex digits is shown, but no
  // row of it makes a request: not from the menu, not from the worker.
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
  namespace svc = service_command;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A saved entry's ID is 16 bytes or no row is made of it at all.
    const std::string saved_id = "zzzzzzzzzzzzzzzz";
    WorkerFixture f(
        Json{{"network", Json::array({Json{{"id", c.id}, {"name", "odd"}, {"status", "OK"}}})}}
            .dump());
    f.client().saved_networks[saved_id] =
        Json{{"id", saved_id}, {"name", "kept"}, {"settings", "{}"}};
    const auto rows = f.menu();
    ASSERT_NE(testing::find_item(rows, "Network ID:\t\t  " + isolate_direction(c.id)), nullptr);
    for (const char* label :
         {"Allow Managed Addresses", "Allow Assignment of Global IPs",
          "Allow Default Router Override", "Allow DNS Configuration", "Disconnect ", "Reconnect"}) {
      const TrayMenuItem::Item* item = testing::find_item(rows, label);
      ASSERT_NE(item, nullptr) << label;
      EXPECT_TRUE(item->disabled) << label;
      EXPECT_FALSE(item->action.has_value()) << label;
    }
    f.run(command_of(rows, "Forget"));  // only the saved entry itself: no request
    // The commands themselves, should anything send them for such an ID.
    for (ServiceCommand command :
         {ServiceCommand(svc::SetOption{c.id, "allowDNS", true}),
          ServiceCommand(svc::Disconnect{c.id}), ServiceCommand(svc::Reconnect{c.id, "{}"}),
          ServiceCommand(svc::Join{c.id})}) {
      f.send(std::move(command));
    }
    f.client().queue_post("network/" + c.id, "{}");
    f.client().queue_delete("network/" + c.id);
    EXPECT_TRUE(f.client().pending_posts.empty());
    EXPECT_TRUE(f.client().pending_deletes.empty());
    EXPECT_TRUE(f.worker.snapshot()->pending_join_ids.empty());
  }
  // Upper-case digits are hex digits too.
  WorkerFixture f(R"({"network":[{"id":"A1B2C3D4E5F60718","status":"OK"}]})");
  f.run(command_of(f.menu(), "Disconnect "));
  EXPECT_EQ(f.client().pending_deletes, std::deque<std::string>{"network/A1B2C3D4E5F60718"});
}

// The network's answer as the worker keeps it between refreshes: its bytes.
void answer_networks(ServiceClient& client, const std::string& body) {
  HttpResponse response;
  response.status = 200;
  response.body = body;
  client.apply_answer("network", read_path_answer(std::move(response)));
}

TEST(MenuActions, DisconnectQueuesDeleteAndSavesTheNetworkAsTheWorkerHasIt) {
  TempDir dir;
  WorkerFixture f(R"({})", true, dir.file("saved_networks.json"));
  answer_networks(f.client(), Json::parse(kOffice)["network"].dump());
  const auto rows = f.menu();
  EXPECT_EQ(command_of(rows, "Disconnect "),
            MenuCommand(menu_command::Disconnect{"a1b2c3d4e5f60718"}));
  // The parsed answer went with the snapshot: the worker reads its bytes
  // when the command arrives, as the service listed the network last.
  answer_networks(f.client(), R"([{"id":"a1b2c3d4e5f60718","name":"office \"HQ\"","status":"OK",)"
                              R"("allowDNS":false}])");
  f.menu();
  f.client().take_changed();
  f.run(command_of(rows, "Disconnect "));
  const std::string settings =
      R"({"allowDNS":false,"id":"a1b2c3d4e5f60718","name":"office \"HQ\"","status":"OK"})";
  EXPECT_EQ(f.client().pending_deletes, std::deque<std::string>{"network/a1b2c3d4e5f60718"});
  EXPECT_TRUE(f.client().pending_posts.empty());
  EXPECT_EQ(f.client().saved_networks["a1b2c3d4e5f60718"],
            (Json{{"id", "a1b2c3d4e5f60718"}, {"name", "office \"HQ\""}, {"settings", settings}}));
  EXPECT_TRUE(f.client().take_changed());
  wait_for_saved_networks_writes();
  EXPECT_EQ(load_saved_networks(dir.file("saved_networks.json")), f.client().saved_networks);

  // Once the service no longer lists it, it moves to the saved rows.
  answer_networks(f.client(), "[]");
  const auto after = f.menu();
  EXPECT_EQ(command_of(after, "Reconnect"),
            MenuCommand(menu_command::Reconnect{"a1b2c3d4e5f60718", settings}));
  EXPECT_NE(testing::render(after).find("> a1b2c3d4e5f60718\toffice \"HQ\"  \n"),
            std::string::npos);
}

TEST(MenuActions, DisconnectReplacesAnEarlierSave) {
  WorkerFixture f(kOffice);
  f.client().saved_networks =
      Json::parse(R"({"a1b2c3d4e5f60718":{"id":"a1b2c3d4e5f60718","name":"old","settings":"{}"}})");
  f.run(command_of(f.menu(), "Disconnect "));
  EXPECT_EQ(f.client().saved_networks["a1b2c3d4e5f60718"]["name"], "office \"HQ\"");
}

TEST(MenuActions, ReconnectSendsTheSavedSettingsAndKeepsTheEntry) {
  TempDir dir;
  WorkerFixture f(R"({"network":[]})", true, dir.file("saved_networks.json"));
  const std::string settings = R"({"allowDNS":true,"id":"a1b2c3d4e5f60718","name":"x y"})";
  f.client().saved_networks = Json{
      {"a1b2c3d4e5f60718", {{"id", "a1b2c3d4e5f60718"}, {"name", "x"}, {"settings", settings}}},
      {"b1b2c3d4e5f60718", {{"id", "b1b2c3d4e5f60718"}}}};
  f.run(command_of(f.menu(), "Reconnect"));  // the first saved row
  EXPECT_EQ(f.client().pending_posts, (Posts{{"network/a1b2c3d4e5f60718", settings}}));
  EXPECT_EQ(f.client().saved_networks.size(), 2u);
  EXPECT_FALSE(dir.exists("saved_networks.json"));  // nothing to publish
}

TEST(MenuActions, ReconnectWithoutSettingsSendsAnEmptyBody) {
  WorkerFixture f(R"({})");
  f.client().saved_networks =
      Json{{"a1b2c3d4e5f60718", {{"id", "a1b2c3d4e5f60718"}, {"settings", 5}}}};
  f.run(command_of(f.menu(), "Reconnect"));
  EXPECT_EQ(f.client().pending_posts, (Posts{{"network/a1b2c3d4e5f60718", ""}}));
}

TEST(MenuActions, ForgetRewritesTheFileEvenWhenAlreadyGone) {
  TempDir dir;
  WorkerFixture f(R"({})", true, dir.file("saved_networks.json"));
  f.client().saved_networks = Json::parse(
      R"({"a1b2c3d4e5f60718":{"id":"a1b2c3d4e5f60718"},"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");
  const auto rows = f.menu();
  f.run(command_of(rows, "Forget"));
  wait_for_saved_networks_writes();
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");

  // The same (now stale) row again: nothing to remove, still published.
  std::filesystem::remove(dir.file("saved_networks.json"));
  f.client().take_changed();
  f.run(command_of(rows, "Forget"));
  wait_for_saved_networks_writes();
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"c1b2c3d4e5f60718":{"id":"c1b2c3d4e5f60718"}})");
  EXPECT_TRUE(f.client().take_changed());
}

TEST(MenuActions, QuitSetsTheFlagInBothMenus) {
  for (bool reachable : {false, true}) {
    TrayContext ctx;
    run_menu_command(
        command_of(compose_menu(make_snapshot(R"({})", reachable)), "Quit Velmora UI "), ctx);
    EXPECT_TRUE(ctx.quit_requested->load());
  }
}

TEST(MenuActions, TheDispatcherSendsTheServiceCommandsAndNeverWaits) {
  TrayContext ctx;
  ctx.commands = std::make_shared<CommandChannel>(2);
  const auto rows = compose_menu(make_snapshot(kOffice));
  run_menu_command(command_of(rows, "Allow DNS Configuration"), ctx);
  run_menu_command(command_of(rows, "Disconnect "), ctx);
  // The channel is full: the third is dropped, and the menu goes on.
  run_menu_command(command_of(rows, "Disconnect "), ctx);
  namespace svc = service_command;
  EXPECT_EQ(ctx.commands->take().commands,
            (std::vector<ServiceCommand>{svc::SetOption{"a1b2c3d4e5f60718", "allowDNS", false},
                                         svc::Disconnect{"a1b2c3d4e5f60718"}}));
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
  EXPECT_EQ(option_body("allowManaged", true), "{ \"allowManaged\": true }");
}

// Restores the application paths a test replaced.
class ScopedApplicationPath {
 public:
  // The current paths are copied before the body replaces one of them, so the other members keep
  // their values and the destructor can put everything back, even when an ASSERT leaves the test
  // early.
  explicit ScopedApplicationPath(const std::string& executable) : saved_(application_paths()) {
    ApplicationPaths paths = saved_;
    paths.application_path = executable;
    set_application_paths(paths);
  }
  ~ScopedApplicationPath() { set_application_paths(saved_); }

 private:
  ApplicationPaths saved_;
};

// Polls for at most 500 times 10 ms, about five seconds, then reads whether or not the file
// appeared; a child that never started shows up as a mismatch in the caller.
std::string wait_for_file(const TempDir& dir, const std::string& name) {
  for (int i = 0; i < 500 && !dir.exists(name); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shell's redirection creates the file before printf fills it, so existence alone does not
  // mean the text is complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return dir.read(name);
}

TEST(MenuActions, WindowRowsStartTheExecutableWithTheirMode) {
  TempDir dir;
  dir.write("app", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/$1.args\"\n");
  chmod(dir.file("app").c_str(), 0755);
  ScopedApplicationPath app(dir.file("app"));

  TrayContext ctx;
  const auto rows = compose_menu(make_snapshot(kOffice));
  EXPECT_EQ(command_of(rows, "About "), MenuCommand(menu_command::OpenAbout{"1.2.3"}));
  run_menu_command(command_of(rows, "About "), ctx);
  run_menu_command(command_of(rows, "Secure Chat..."), ctx);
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
