// The token and port readers. The input is written as the service's port
// file and as its token file at once, and read by the discovery a tray runs
// at start (with a home directory, so a token found there is copied into
// the user's two copies, which the next discovery reads instead).
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/base/text.h"
#include "core/service/token_discovery.h"
#include "fuzz_support.h"

namespace velmora {
namespace {

// The port a port file gives: valid UTF-8 whose trimmed text is an optional
// "+" and decimal digits for 1 to 65535; anything else gives the default.
std::uint16_t expected_port(std::string_view content) {
  if (!is_valid_utf8(content)) return kDefaultServicePort;
  const std::string text = trim_unicode_whitespace(content);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kDefaultServicePort;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return kDefaultServicePort;  // 0
  digits.remove_prefix(first);
  if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return kDefaultServicePort;
  return static_cast<std::uint16_t>(std::stoul(std::string(digits)));
}

// The token a token file gives: at most 64 KiB of valid UTF-8, trimmed,
// leading byte-order marks dropped (each trimmed after), not empty, without C0
// controls or DEL (it goes into a header as it is).
std::optional<std::string> expected_token(std::string_view content) {
  if (content.size() > 64 * 1024 || !is_valid_utf8(content)) return std::nullopt;
  std::string token = trim_unicode_whitespace(content);
  while (token.rfind("\xEF\xBB\xBF", 0) == 0) token = trim_unicode_whitespace(token.substr(3));
  if (token.empty()) return std::nullopt;
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return token;
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const std::string service_home = fuzz::scratch_dir() + "/service";
  static const std::string home = fuzz::scratch_dir() + "/home";
  static const bool made = mkdir(service_home.c_str(), 0700) == 0 && mkdir(home.c_str(), 0700) == 0;
  FUZZ_CHECK(made);

  const std::string_view content = fuzz::as_text(data, size);
  const std::optional<std::uint16_t> direct = parse_port(content);
  if (direct) FUZZ_CHECK(*direct == std::stoul(std::string(content.substr(content[0] == '+'))));

  fuzz::write_file(service_home + "/velmora.port", content);
  fuzz::write_file(service_home + "/authtoken.secret", content);
  unlink((home + "/.velMoraAuthToken").c_str());
  unlink((home + "/.velmora-local-auth").c_str());

  DiscoveryConfig config;
  config.service_home = service_home;
  const std::optional<std::string> token = expected_token(content);
  FUZZ_CHECK(read_token_file(service_home + "/authtoken.secret") == token);

  const std::optional<TokenAndPort> found = get_auth_token_and_port(false, home, config);
  FUZZ_CHECK(found.has_value() == token.has_value());
  if (!found) return 0;
  FUZZ_CHECK(found->token == *token && found->port == expected_port(content));
  for (const char* copy : {"/.velMoraAuthToken", "/.velmora-local-auth"}) {
    struct stat st {};
    FUZZ_CHECK(stat((home + copy).c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
    FUZZ_CHECK(fuzz::read_file(home + copy) == *token);
  }
  // The service's file gone, the user's copy answers the same.
  unlink((service_home + "/authtoken.secret").c_str());
  const std::optional<TokenAndPort> again = get_auth_token_and_port(false, home, config);
  FUZZ_CHECK(again.has_value() && again->token == found->token && again->port == found->port);
  return 0;
}
