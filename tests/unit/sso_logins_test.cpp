// Networks needing a single-sign-on login: which ones, in which order, and
// notified once until a composition sees them authenticated again.
#include "core/tray/sso_logins.h"

#include <gtest/gtest.h>

#include "core/desktop/notify.h"
#include "core/tray/compose_menu.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::make_context;

// Flattens the logins into one string, so a single comparison checks ids, URLs, order and count.
// An empty id shows as a bracket followed directly by a space.
std::string ids(const std::vector<SsoLogin>& logins) {
  std::string out;
  for (const SsoLogin& l : logins) out += "[" + l.id + " " + l.url + "]";
  return out;
}

// Four entries qualify. Each of the others breaks one condition: c has a string instead of a
// boolean, d an empty URL, e another status, f no ssoEnabled, g a number as URL, and the last is
// not an object at all.
TEST(SsoLogins, CollectsQualifyingNetworksInIdOrder) {
  TrayContext ctx = make_context(R"({"network":[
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
  const auto logins = collect_sso_logins(*ctx.client->lock());
  // Equal ids keep their array order; a missing id counts as "".
  EXPECT_EQ(ids(logins), "[ https://none][a https://a][b https://b/1][b https://b/0]");
  EXPECT_EQ(logins[1].status, "AUTHENTICATION_REQUIRED");

  // A missing network key, an object in place of the array and a null all give an empty list
  // rather than an error.
  for (const char* results : {R"({})", R"({"network":{"id":"a"}})", R"({"network":null})"}) {
    EXPECT_TRUE(collect_sso_logins(*make_context(results).client->lock()).empty()) << results;
  }
}

TEST(SsoLogins, NotifiedOnceUntilSeenAuthenticated) {
  const char* needing = R"({"network":[
      {"id":"2222222222222222","ssoEnabled":true,"authenticationURL":"https://2","status":"AUTHENTICATION_REQUIRED"},
      {"id":"1111111111111111","ssoEnabled":true,"authenticationURL":"https://1","status":"AUTHENTICATION_REQUIRED"}]})";
  TrayContext ctx = make_context(needing);
  std::vector<std::string> notified;
  // One round of collecting and notifying. The client's lock is a temporary that ends with the
  // first statement, so it is not held while the callback runs.
  const auto turn = [&] {
    const auto logins = collect_sso_logins(*ctx.client->lock());
    notify_new_sso_logins(ctx, logins, [&](const SsoLogin& l) {
      // The set's lock is free while notifying.
      ctx.sso_notified->lock();
      notified.push_back(l.id);
    });
  };
  // The second turn must add nothing. The expected order is by id, although the array lists
  // network 2 first.
  turn();
  turn();
  EXPECT_EQ(notified, (std::vector<std::string>{"1111111111111111", "2222222222222222"}));

  // Network 1 is seen in status OK by a composition, then needs login again.
  ctx.client->lock()->results = Json::parse(
      R"({"network":[{"id":"1111111111111111","status":"OK"},
                     {"id":"2222222222222222","ssoEnabled":true,"authenticationURL":"https://2","status":"AUTHENTICATION_REQUIRED"}]})");
  // This turn finds only network 2, which was already notified. compose_menu() then sees network 1
  // as OK, which makes it eligible again, while network 2 still needs its login and stays marked.
  turn();
  compose_menu(ctx);
  turn();
  ctx.client->lock()->results = Json::parse(needing);
  // Both networks need a login once more, but only network 1 was seen authenticated, so the list
  // grows by that one id.
  turn();
  EXPECT_EQ(notified,
            (std::vector<std::string>{"1111111111111111", "2222222222222222", "1111111111111111"}));
}

TEST(SsoLogins, NotificationBody) {
  EXPECT_EQ(sso_notification_body("a1b2c3d4e5f60718"),
            "Velmora network a1b2c3d4e5f60718 requires SSO authentication. Select 'Open SSL Login "
            "URL' to proceed.");
}

}  // namespace
}  // namespace velmora
