// Warnings before a login expires: when each falls due, once per network and
// expiry value, with the clock given by the test.
#include "core/tray/login_expiry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/desktop/notify.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::make_snapshot;

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kNow = 1'800'000'000'000;  // 2027-01-15

LoginExpiry login(std::int64_t expiry_ms, std::string status = "OK", std::string id = "n1") {
  return {std::move(id), "office", std::move(status), expiry_ms, "https://login.example.com/"};
}

std::string kinds(const std::vector<ExpiryWarning>& warnings) {
  std::string out;
  for (const ExpiryWarning& w : warnings) {
    out += w.login.id + (w.kind == ExpiryWarningKind::Hour ? ":hour " : ":day ");
  }
  return out;
}

TEST(LoginExpiryWarnings, RaisesEachWarningOnceWhenItFallsDue) {
  // One network's login looked at again and again: (minutes from the first
  // look, expiry, what is raised then). The record of what was given
  // carries from row to row.
  struct Step {
    std::int64_t now;
    std::int64_t expiry;
    const char* status;
    const char* raised;
  };
  const std::int64_t expiry = kNow + 30 * kHourMs;
  const std::int64_t renewed = kNow + 80 * kHourMs;
  const Step steps[] = {
      {kNow, expiry, "OK", ""},                              // 30 h left
      {expiry - kDayMs, expiry, "OK", ""},                   // exactly 24 h: not less
      {expiry - kDayMs + 1, expiry, "OK", "n1:day "},        // less than 24 h
      {expiry - kDayMs + kMinuteMs, expiry, "OK", ""},       // once only
      {expiry - kHourMs, expiry, "OK", ""},                  // exactly an hour
      {expiry - kHourMs + 1, expiry, "OK", "n1:hour "},      // less than an hour
      {expiry - 30 * kMinuteMs, expiry, "OK", ""},           // once only
      {expiry - 1, expiry, "REQUESTING_CONFIGURATION", ""},  // still once
      {expiry, expiry, "OK", ""},                            // expired: nothing
      // A renewed login with a new expiry warns again, from the start.
      {expiry + kMinuteMs, renewed, "OK", ""},
      {renewed - 2 * kHourMs, renewed, "OK", "n1:day "},
      {renewed - 2 * kHourMs + kMinuteMs, renewed, "OK", ""},
  };
  LoginExpiryWarnings warnings;
  for (const Step& s : steps) {
    EXPECT_EQ(kinds(warnings.due({login(s.expiry, s.status)}, s.now)), s.raised)
        << "at " << (s.now - kNow) / kMinuteMs << " min";
  }
}

TEST(LoginExpiryWarnings, FirstLookDecidesFromWhatIsLeft) {
  // (time left at the first look, status, what is raised, what is raised a
  // minute later).
  struct Case {
    std::int64_t left;
    const char* status;
    const char* first;
    const char* later;
  };
  const Case cases[] = {
      {50 * kMinuteMs, "OK", "n1:hour ", ""},  // less than an hour: only the hour warning
      {30 * kMinuteMs, "ACCESS_DENIED", "n1:hour ", ""},
      {2 * kHourMs, "OK", "n1:day ", ""},
      {kHourMs + 30 * 1000, "OK", "n1:day ", "n1:hour "},  // under the hour a minute later
      {25 * kHourMs, "OK", "", ""},
      {0, "OK", "", ""},                                    // expires now
      {-kMinuteMs, "OK", "", ""},                           // already expired
      {30 * kMinuteMs, "AUTHENTICATION_REQUIRED", "", ""},  // already needs a login
  };
  for (const Case& c : cases) {
    LoginExpiryWarnings warnings;
    const std::vector<LoginExpiry> logins = {login(kNow + c.left, c.status)};
    EXPECT_EQ(kinds(warnings.due(logins, kNow)), c.first) << c.left / kMinuteMs << " min";
    EXPECT_EQ(kinds(warnings.due(logins, kNow + kMinuteMs)), c.later) << c.left / kMinuteMs;
  }
}

TEST(LoginExpiryWarnings, OneWarningPerIdAndThresholdHoweverTheServiceListsIt) {
  // (what the service lists at each look, a minute apart; what is raised)
  struct Step {
    std::vector<LoginExpiry> logins;
    const char* raised;
  };
  const std::int64_t five = kNow + 5 * kHourMs;
  const std::int64_t six = kNow + 6 * kHourMs;
  const Step steps[] = {
      {{login(six), login(five)}, "n1:day "},  // listed twice: once, for the earlier
      {{login(five), login(six)}, ""},
      {{login(six)}, "n1:day "},  // an hour later than the one warned about: renewed
      {{login(five)}, ""},        // earlier again: the same login
      {{login(six), login(five), login(six)}, ""},
      {{login(six + 59 * kMinuteMs)}, ""},  // less than an hour later: the same login
      {{login(six + 59 * kMinuteMs), login(kNow + 30 * kMinuteMs)}, "n1:hour "},
      {{login(kNow + 30 * kMinuteMs), login(kNow + 30 * kMinuteMs)}, ""},
  };
  LoginExpiryWarnings warnings;
  std::int64_t now = kNow;
  for (const Step& s : steps) {
    EXPECT_EQ(kinds(warnings.due(s.logins, now)), s.raised) << (now - kNow) / kMinuteMs << " min";
    now += kMinuteMs;
  }
}

TEST(LoginExpiryWarnings, NextDueIsTheEarliestWarningNotYetGiven) {
  LoginExpiryWarnings warnings;
  const std::vector<LoginExpiry> logins = {
      login(kNow + 3 * kDayMs, "OK", "far"),
      login(kNow + 2 * kHourMs, "OK", "near"),
      login(kNow + 10 * kMinuteMs, "AUTHENTICATION_REQUIRED", "needs-login"),
  };
  EXPECT_EQ(kinds(warnings.due(logins, kNow)), "near:day ");
  // The near login's hour warning comes first, then the far one's day warning.
  EXPECT_EQ(warnings.next_due(logins, kNow), kNow + kHourMs + 1);
  EXPECT_EQ(kinds(warnings.due(logins, kNow + kHourMs + 1)), "near:hour ");
  EXPECT_EQ(warnings.next_due(logins, kNow + kHourMs + 1), kNow + 2 * kDayMs + 1);
  EXPECT_EQ(LoginExpiryWarnings().next_due({}, kNow), std::nullopt);
}

TEST(LoginExpiry, CollectsJoinedNetworksWithAnExpiryInIdOrder) {
  const ServiceSnapshot state = make_snapshot(R"({"network":[
      {"id":"b","name":"bee","status":"OK","authenticationExpiryTime":2000,
       "authenticationURL":"https://b"},
      {"id":"a","authenticationExpiryTime":1000},
      {"id":"c","authenticationExpiryTime":0},
      {"id":"d","authenticationExpiryTime":-5},
      {"id":"e","authenticationExpiryTime":1.5},
      {"id":"f","authenticationExpiryTime":"3000"},
      {"id":"g","authenticationExpiryTime":18446744073709551615},
      {"authenticationExpiryTime":1000},
      {"id":"h"}]})");
  const std::vector<LoginExpiry> logins = collect_login_expiries(state);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].id, "a");
  EXPECT_EQ(logins[0].status, "REQUESTING_CONFIGURATION");
  EXPECT_EQ(logins[0].url, "");
  EXPECT_EQ(logins[1].id, "b");
  EXPECT_EQ(logins[1].name, "bee");
  EXPECT_EQ(logins[1].expiry_ms, 2000);
  EXPECT_EQ(logins[1].url, "https://b");
}

TEST(LoginExpiry, GroupedBodyCountsAndNamesTheFirstFew) {
  std::vector<ExpiryWarning> warnings;
  for (const char* name : {"alpha", "", "gamma", "delta"}) {
    warnings.push_back({login(kNow, "OK", std::string("id-") + name), ExpiryWarningKind::Hour});
    warnings.back().login.name = name;
  }
  EXPECT_EQ(grouped_expiry_warning_body(warnings),
            "The logins to 4 Velmora networks expire in less than an hour, among them alpha, "
            "id-, gamma.");
  for (ExpiryWarning& w : warnings) w.kind = ExpiryWarningKind::Day;
  EXPECT_EQ(grouped_expiry_warning_body(warnings),
            "The logins to 4 Velmora networks expire in less than 24 hours, among them alpha, "
            "id-, gamma.");
  // A name that turns text around stays inside its own isolate.
  warnings[1].login.name = "\u202Egnp.exe";
  EXPECT_EQ(grouped_expiry_warning_body(warnings),
            "The logins to 4 Velmora networks expire in less than 24 hours, among them alpha, "
            "\u2068\u202Egnp.exe\u202C\u2069, gamma.");
}

TEST(LoginExpiry, BodyNamesTheNetworkAndTheLocalTime) {
  ExpiryWarning warning{login(kNow), ExpiryWarningKind::Hour};
  EXPECT_EQ(expiry_warning_body(warning, "2027-01-15 08:00:00"),
            "The login to Velmora network office expires in less than an hour, at "
            "2027-01-15 08:00:00.");
  warning.login.name.clear();
  warning.kind = ExpiryWarningKind::Day;
  EXPECT_EQ(expiry_warning_body(warning, "T"),
            "The login to Velmora network n1 expires in less than 24 hours, at T.");
}

TEST(LoginExpiry, ANameThatTurnsTextAroundStaysInsideItsIsolate) {
  // The rest of the sentence, time included, reads in order after the name.
  struct Case {
    std::string name;
    std::string id;
    std::string shown;
  } cases[] = {
      {"\u202Egnp.exe", "n1", "\u2068\u202Egnp.exe\u202C\u2069"},
      {"\u05D0\u05D1", "n1", "\u2068\u05D0\u05D1\u2069"},
      {"", "\u202Bn1", "\u2068\u202Bn1\u202C\u2069"},  // the ID when there is no name
      {"office", "n1", "office"},                      // plain text as it is
  };
  for (const Case& c : cases) {
    ExpiryWarning warning{login(kNow), ExpiryWarningKind::Hour};
    warning.login.name = c.name;
    warning.login.id = c.id;
    EXPECT_EQ(expiry_warning_body(warning, "2027-01-15 08:00:00"),
              "The login to Velmora network " + c.shown +
                  " expires in less than an hour, at 2027-01-15 08:00:00.");
  }
  EXPECT_EQ(sso_notification_body("\u202Ea1b2"),
            "Velmora network \u2068\u202Ea1b2\u202C\u2069 requires SSO authentication. Select "
            "'Open SSL Login URL' to proceed.");
}

}  // namespace
}  // namespace velmora
