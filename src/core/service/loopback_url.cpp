/*
 * Splits a loopback URL into endpoint, Host text and request target, and joins or escapes the
 * pieces one is built from. Parsing gives up at the first piece that does not fit.
 */
#include "core/service/loopback_url.h"

#include <boost/asio/ip/address.hpp>

namespace velmora {

std::optional<LoopbackUrl> parse_loopback_url(std::string_view url, std::string_view scheme) {
  // A url shorter than the scheme fails the first test, so the second substr never starts past the
  // end, which would throw.
  if (url.substr(0, scheme.size()) != scheme || url.substr(scheme.size(), 3) != "://") {
    return std::nullopt;
  }
  url.remove_prefix(scheme.size() + 3);
  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(authority.substr(0, colon)), ec);
  if (ec || !address.is_loopback()) return std::nullopt;
  const std::string_view digits = authority.substr(colon + 1);
  unsigned port = 0;
  for (char c : digits) {
    // The limit is checked after each digit, so port cannot overflow however long the text: 65536
    // stops at its last digit.
    if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535) {
      return std::nullopt;
    }
  }
  if (port == 0) return std::nullopt;  // no port given, or one nobody listens on
  return LoopbackUrl{TcpEndpoint(address, static_cast<unsigned short>(port)),
                     std::string(authority),
                     slash == std::string_view::npos ? "/" : std::string(url.substr(slash))};
}

std::string join_url(const std::string& base_url, const std::string& path) {
  if (!path.empty() && path.front() == '/' && !base_url.empty() && base_url.back() == '/') {
    return base_url + path.substr(1);
  }
  return base_url + path;
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes from 0x80 up still index hex within 0 to 15: 0xE9 becomes %E9.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace velmora
