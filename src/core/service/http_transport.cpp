#include "core/service/http_transport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <optional>

#include "core/service/loopback_peer.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// Only what the client itself forms: "http://" host ":" port, then the
// target sent exactly as given (no normalisation, no escaping).
struct Endpoint {
  asio::ip::tcp::endpoint address;
  std::string host;
  std::string target;
};

std::optional<Endpoint> parse_url(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  const std::size_t host_start = scheme.size();
  const std::size_t slash = url.find('/', host_start);
  const std::string authority = url.substr(host_start, slash - host_start);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  error_code ec;
  auto ip = asio::ip::make_address(authority.substr(0, colon), ec);
  if (ec) return std::nullopt;
  unsigned port = 0;
  for (char c : authority.substr(colon + 1)) {
    if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535)
      return std::nullopt;
  }
  Endpoint e;
  e.address = asio::ip::tcp::endpoint(ip, static_cast<unsigned short>(port));
  e.host = authority;
  e.target = slash == std::string::npos ? "/" : url.substr(slash);
  return e;
}

// One exchange driven on a private io_context. The stream's expiry is set
// once, so it bounds the whole exchange: connecting, writing and reading.
class Exchange {
 public:
  Exchange(HttpMethod method, const Endpoint& endpoint, const std::string& token,
           const std::string& service_home, const std::string* body, bool want_body)
      : stream_(ioc_), endpoint_(endpoint), service_home_(service_home), want_body_(want_body) {
    const http::verb verb = method == HttpMethod::Get    ? http::verb::get
                            : method == HttpMethod::Post ? http::verb::post
                                                         : http::verb::delete_;
    request_.method(verb);
    request_.target(endpoint.target);
    request_.version(11);
    request_.set(http::field::host, endpoint.host);
    request_.set("X-QX7-Auth", token);
    if (method == HttpMethod::Post) {
      request_.body() = body ? *body : std::string();
      request_.prepare_payload();
    }
    // The limit is checked by hand once the status is known: an error
    // answer's body is never read, whatever its size. (boost::none would
    // mean no limit, but this Boost compares against it wrongly.)
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  HttpResponse run() {
    if (!open_close_on_exec(stream_.socket(), endpoint_.address.protocol())) return response_;
    stream_.expires_after(std::chrono::milliseconds(kHttpTimeoutMs));
    stream_.async_connect(endpoint_.address, [this](error_code ec) { on_connect(ec); });
    ioc_.run();
    return response_;
  }

 private:
  void on_connect(error_code ec) {
    if (ec) return;
    // Whoever listens on the port gets nothing, not even the request line,
    // unless they may have the token.
    error_code local_ec, remote_ec;
    const auto local = stream_.socket().local_endpoint(local_ec);
    const auto remote = stream_.socket().remote_endpoint(remote_ec);
    if (local_ec || remote_ec || !loopback_peer_trusted(local, remote, service_home_)) return;
    http::async_write(stream_, request_, [this](error_code ec, std::size_t) { on_write(ec); });
  }

  void on_write(error_code ec) {
    if (ec) return;
    http::async_read_header(stream_, buffer_, parser_,
                            [this](error_code ec, std::size_t) { on_header(ec); });
  }

  void on_header(error_code ec) {
    if (ec) return;
    const unsigned status = parser_.get().result_int();
    if (status == 0 || status > 65535) return;
    if (status >= 400 || !want_body_) {
      response_.status = static_cast<std::uint16_t>(status);
      return;
    }
    if (parser_.content_length() && *parser_.content_length() > kMaxBodyBytes) return;
    parser_.body_limit(kMaxBodyBytes);
    http::async_read(stream_, buffer_, parser_, [this, status](error_code ec, std::size_t) {
      if (ec) return;
      response_.status = static_cast<std::uint16_t>(status);
      response_.body = std::move(parser_.get().body());
    });
  }

  asio::io_context ioc_{1};
  beast::tcp_stream stream_;
  Endpoint endpoint_;
  const std::string& service_home_;
  bool want_body_;
  http::request<http::string_body> request_;
  http::response_parser<http::string_body> parser_;
  beast::flat_buffer buffer_;
  HttpResponse response_;
};

}  // namespace

std::string join_url(const std::string& base_url, const std::string& path) {
  if (!path.empty() && path.front() == '/' && !base_url.empty() && base_url.back() == '/') {
    return base_url + path.substr(1);
  }
  return base_url + path;
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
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

HttpResponse http_exchange(HttpMethod method, const std::string& url, const std::string& token,
                           const std::string& service_home, const std::string* body,
                           bool want_body) {
  auto endpoint = parse_url(url);
  if (!endpoint) return {};
  try {
    return Exchange(method, *endpoint, token, service_home, body, want_body).run();
  } catch (const std::exception&) {
    return {};  // resources exhausted (sockets, memory): no answer
  }
}

}  // namespace velmora
