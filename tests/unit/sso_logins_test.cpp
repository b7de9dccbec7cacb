// Networks needing a single-sign-on login: which ones, in which order, and
// announced once until a reachable state shows them authenticated again.
#include "core/tray/sso_logins.h"

#include <gtest/gtest.h>

#include "core/desktop/notify.h"
#include "core/tray/announcer.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::make_snapshot;

// Flattens the logins into one string, so a single comparison checks which networks were
// collected, their order and their URLs.
std::string ids(const std::vector<SsoLogin>& logins) {
  std::string out;
  for (const SsoLogin& l : logins) out += "[" + l.id + " " + l.url + "]";
  return out;
}

TEST(SsoLogins, CollectsQualifyingNetworksInIdOrder) {
  // Rows c to g each break one condition: ssoEnabled is a string, the URL is empty, the status is
  // OK, ssoEnabled is missing, the URL is a number. The bare 7 is not even an object and must not
  // spoil the rest.
  const ServiceSnapshot state = make_snapshot(R"({"network":[
      {"id":"b","ssoEnabled":true,"authenticationURL":"https://b/1","status":"AUTHENTICATION_REQUIRED"},
      {"id":"a","ssoEnabled":true,"authenticationURL":"https://a","status":"AUTHENTICATION_REQUIRED"},
      {"id":"b","ssoEnabled":true,"authenticationURL":"https://b/0","status":"AUTHENTICATION_REQUIRED"},
      {"ssoEnabled":true,"authenticationURL":"https://none","status":"AUTHENTICATION_REQUIRED"},
      {"id":"c","ssoEnabled":"true","authenticationURL":"https://c","status":"AUTHENTICATION_REQUIRED"},
      {"id":"d","ssoEnabled":true,"authenticationURL":"","status":"AUTHENTICATION_REQUIRED"},
      {"id":"e","ssoEnabled":true,"authenticationURL":"https://e","status":"OK"},
      {"id":"f","authenticationURL":"https://f","status":"AUTHENTICATION_REQUIRED"},
      {"id":"g","ssoEnabled":true,"authenticationURL":5,"status":"AUTHENTICATION_REQUIRED"},
      7]})");
  const auto logins = collect_sso_logins(state);
  // Equal ids keep their array order; a network without an ID is not one
  // the tray lists.
  EXPECT_EQ(ids(logins), "[a https://a][b https://b/1][b https://b/0]");
  // Index 1 is the first of the two b entries; its status text comes through as the service gave
  // it.
  EXPECT_EQ(logins[1].status, "AUTHENTICATION_REQUIRED");

  // A missing list, an object in place of the array and a null all give no logins.
  for (const char* results : {R"({})", R"({"network":{"id":"a"}})", R"({"network":null})"}) {
    EXPECT_TRUE(collect_sso_logins(make_snapshot(results)).empty()) << results;
  }
}

TEST(SsoLogins, AnnouncedOnceUntilSeenAuthenticated) {
  // Network 2 is listed before network 1, so the expected notices also show that they come out by
  // ID and not in array order.
  const char* needing = R"({"network":[
      {"id":"2222222222222222","ssoEnabled":true,"authenticationURL":"https://2","status":"AUTHENTICATION_REQUIRED"},
      {"id":"1111111111111111","ssoEnabled":true,"authenticationURL":"https://1","status":"AUTHENTICATION_REQUIRED"}]})";
  Announcer announcer;
  // Never cleared, so each comparison below covers every notice since the start of the test.
  std::vector<std::string> notified;
  std::int64_t now = 0;
  // One round: show the announcer a state, move the clock on by 10, then collect what has fallen
  // due.
  const auto turn = [&](const char* results) {
    announcer.observe(make_snapshot(results));
    now += 10;
    for (const Notice& n : announcer.take_due(now, now)) notified.push_back(n.body);
  };
  turn(needing);
  turn(needing);
  EXPECT_EQ(notified, (std::vector<std::string>{sso_notification_body("1111111111111111"),
                                                sso_notification_body("2222222222222222")}));

  // Network 1 is seen in status OK, then needs a login again.
  turn(R"({"network":[{"id":"1111111111111111","status":"OK"},
                     {"id":"2222222222222222","ssoEnabled":true,"authenticationURL":"https://2","status":"AUTHENTICATION_REQUIRED"}]})");
  // Network 2 has needed its login without a break, so it adds nothing here. Only network 1 is
  // announced again, as the third entry.
  turn(needing);
  EXPECT_EQ(notified, (std::vector<std::string>{sso_notification_body("1111111111111111"),
                                                sso_notification_body("2222222222222222"),
                                                sso_notification_body("1111111111111111")}));
}

TEST(SsoLogins, NotificationBody) {
  EXPECT_EQ(sso_notification_body("a1b2c3d4e5f60718"),
            "Velmora network a1b2c3d4e5f60718 requires SSO authentication. Select 'Open SSL Login "
            "URL' to proceed.");
}

}  // namespace
}  // namespace velmora
