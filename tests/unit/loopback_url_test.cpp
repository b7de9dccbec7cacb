// The local API's and the hub's URLs are read by one set of rules: what the
// client forms is read back exactly, anything else is refused the same way
// for both schemes.
#include "core/service/loopback_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

struct Case {
  const char* url;
  // Expected "host target port", or null for refused.
  const char* read;
};

std::string describe(const std::optional<LoopbackUrl>& url) {
  if (!url) return "(refused)";
  return url->host + " " + url->target + " " + std::to_string(url->endpoint.port());
}

TEST(LoopbackUrl, BothSchemesReadTheSameWay) {
  const Case cases[] = {
      {"://127.0.0.1:9993/", "127.0.0.1:9993 / 9993"},
      {"://127.0.0.1:9993/status", "127.0.0.1:9993 /status 9993"},
      {"://127.0.0.1:1/?auth=a%2Fb", "127.0.0.1:1 /?auth=a%2Fb 1"},
      {"://127.0.0.1:65535/a//b/../c?x#y", "127.0.0.1:65535 /a//b/../c?x#y 65535"},
      {"://127.0.0.1:09993/", "127.0.0.1:09993 / 9993"},
      {"://127.0.0.1:9993", "127.0.0.1:9993 / 9993"},   // no target: the root
      {"://127.1.2.3:9993/", "127.1.2.3:9993 / 9993"},  // all of 127/8 is loopback
      {"://127.0.0.1:/", nullptr},                      // no port
      {"://127.0.0.1:0/", nullptr},
      {"://127.0.0.1:65536/", nullptr},
      {"://127.0.0.1:99999999999999999999/", nullptr},
      {"://127.0.0.1:-1/", nullptr},
      {"://127.0.0.1:99a/", nullptr},
      {"://127.0.0.1/", nullptr},  // no colon
      {"://127.0.0.1:9993?x", nullptr},
      {"://:9993/", nullptr},
      {"://localhost:9993/", nullptr},  // names are never looked up
      {"://10.0.0.1:9993/", nullptr},   // not loopback
      {"://0.0.0.0:9993/", nullptr},
      {"://user@127.0.0.1:9993/", nullptr},
      {"://[::1]:9993/", nullptr},
      {"", nullptr},
  };
  for (const char* scheme : {"http", "ws"}) {
    for (const Case& c : cases) {
      const std::string url = std::string(scheme) + c.url;
      EXPECT_EQ(describe(parse_loopback_url(url, scheme)), c.read ? c.read : "(refused)") << url;
    }
  }
}

TEST(LoopbackUrl, OnlyTheAskedSchemeIsRead) {
  for (const char* url :
       {"ws://127.0.0.1:9993/", "https://127.0.0.1:9993/", "HTTP://127.0.0.1:9993/",
        "http:/127.0.0.1:9993/", "http127.0.0.1:9993/", " http://127.0.0.1:9993/"}) {
    EXPECT_FALSE(parse_loopback_url(url, "http")) << url;
  }
  EXPECT_TRUE(parse_loopback_url("ws://127.0.0.1:9993/", "ws"));
  EXPECT_FALSE(parse_loopback_url("http://127.0.0.1:9993/", "ws"));
}

}  // namespace
}  // namespace velmora
