#include "core/service/http_transport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "core/base/deadline.h"
#include "core/base/unique_fd.h"
#include "core/service/loopback_peer.h"
#include "core/service/loopback_url.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

bool send_all(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The request line, the host, the token and, for a write, the body's
// length: laid out as Beast's serializer lays out the same request, without
// building one (a synchronisation sends two of these every few seconds).
std::string serialize_request(HttpMethod method, const LoopbackUrl& endpoint,
                              const std::string& token, const std::string* body) {
  const std::string_view verb = method == HttpMethod::Get    ? "GET"
                                : method == HttpMethod::Post ? "POST"
                                                             : "DELETE";
  std::string request;
  request.reserve(96 + endpoint.target.size() + token.size() + (body ? body->size() : 0));
  request.append(verb).append(" ").append(endpoint.target).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(endpoint.host).append("\r\n");
  request.append("X-QX7-Auth: ").append(token).append("\r\n");
  if (method == HttpMethod::Post) {
    request.append("Content-Length: ").append(std::to_string(body ? body->size() : 0));
    request.append("\r\n\r\n");
    if (body) request.append(*body);
  } else {
    request.append("\r\n");
  }
  return request;
}

// What a GET expects its body to be, and where to read it for comparing.
struct Expected {
  const std::string& body;
  ReadScratch& scratch;
};

// The piece of a large body received and compared at a time: small enough
// that the comparison reads the bytes while they are still in the cache.
constexpr std::size_t kCompareStep = 256 * 1024;

// Reads the answer with plain blocking-style reads (poll, then recv as much
// as has arrived), handing the bytes to Beast's parser: no event loop, no
// timer to re-arm, one read for as many bytes as the socket holds.
class AnswerReader {
 public:
  AnswerReader(int fd, const Deadline& deadline, const Expected* expected)
      : fd_(fd), deadline_(deadline), expected_(expected) {
    // The limit is checked by hand once the status is known: an error
    // answer's body is never read, whatever its size. (boost::none would
    // mean no limit, but this Boost compares against it wrongly.)
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  HttpResponse read(bool want_body) {
    HttpResponse response;
    if (!feed_until([this] { return parser_.is_header_done(); })) return response;
    const unsigned status = parser_.get().result_int();
    if (status == 0 || status > 65535) return response;
    if (status >= 400 || !want_body) {
      response.status = static_cast<std::uint16_t>(status);
      return response;
    }
    // From here on the service has answered: a body that cannot be read
    // (too large, or cut off) is an unreadable answer, not a missing one.
    const auto unreadable = [&response] {
      response.body.clear();
      response.unreadable = true;
      return response;
    };
    const auto length = parser_.content_length();
    if (length && *length > kMaxBodyBytes) return unreadable();
    if (length && !parser_.chunked()) {
      const auto size = static_cast<std::size_t>(*length);
      const bool read = expected_ != nullptr && expected_->body.size() == size
                            ? read_compared(size, response)
                            : read_body(size, response.body);
      if (!read) return unreadable();
      response.status = static_cast<std::uint16_t>(status);
      return response;
    }
    parser_.body_limit(kMaxBodyBytes);
    parser_.eager(true);
    if (!feed_until([this] { return parser_.is_done(); })) return unreadable();
    response.status = static_cast<std::uint16_t>(status);
    response.body = std::move(parser_.get().body());
    reusable_ = parser_.keep_alive() && pending_.empty();
    return response;
  }

  // The answer was read to its exact end and the service keeps the
  // connection open: the next request may go on it.
  bool reusable() const { return reusable_; }
  // Some bytes of an answer arrived.
  bool received_any() const { return received_any_; }

 private:
  // Feeds what is buffered, then what arrives, until `done` holds.
  template <class Done>
  bool feed_until(Done done) {
    for (;;) {
      while (!pending_.empty() && !done()) {
        error_code ec;
        const std::size_t used = parser_.put(asio::buffer(pending_), ec);
        if (ec == http::error::need_more) break;
        if (ec) return false;
        pending_.erase(0, used);
        if (used == 0) break;
      }
      if (done()) return true;
      if (!receive()) return false;
    }
  }

  // A body of known length, the usual answer: read straight into place.
  bool read_body(std::size_t length, std::string& body) {
    body.resize(length);
    return receive_into(body.data(), length, length, [](std::size_t, std::size_t) {});
  }

  // A body as long as the expected one: read into the scratch memory and
  // compared piece by piece as it arrives; copied out only when it differs.
  bool read_compared(std::size_t length, HttpResponse& response) {
    char* into = expected_->scratch.reserve(length);
    const char* last = expected_->body.data();
    bool same = true;
    const bool read = receive_into(into, length, kCompareStep, [&](std::size_t at, std::size_t n) {
      same = same && std::memcmp(into + at, last + at, n) == 0;
    });
    if (!read) return false;
    if (same) {
      response.as_expected = true;
    } else {
      response.body.assign(into, length);
    }
    return true;
  }

  // Puts the `length` bytes of a body at `into`: what arrived with the
  // header first, then the rest straight from the socket, waiting in the
  // kernel for up to `step` bytes at a time (bounded by the deadline), so a
  // large body costs a few reads rather than one per arriving segment.
  // `arrived(offset, count)` sees each piece once it is in place.
  template <class Arrived>
  bool receive_into(char* into, std::size_t length, std::size_t step, Arrived arrived) {
    // Bytes past the body: not an answer this client can go on from.
    const bool overran = pending_.size() > length;
    std::size_t have = std::min(pending_.size(), length);
    if (have > 0) {
      std::memcpy(into, pending_.data(), have);
      arrived(0, have);
    }
    pending_.clear();
    const bool keep = parser_.keep_alive() && !overran;
    if (have == length) {
      reusable_ = keep;
      return true;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    while (have < length) {
      const int left = deadline_.remaining_ms();
      if (left == 0) return false;
      timeval wait{left / 1000, (left % 1000) * 1000};
      if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return false;
      // Acknowledged at once while waiting for the whole step: a server
      // that writes its answer in pieces with Nagle's algorithm on would
      // otherwise wait for our delayed acknowledgement (40 ms) before its
      // last small piece, as the stand-in's big answers did at every other
      // start. The kernel turns this off again after a while: set per read.
      const int quick = 1;
      (void)::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
      const ssize_t n = ::recv(fd_, into + have, std::min(step, length - have), MSG_WAITALL);
      if (n > 0) {
        arrived(have, static_cast<std::size_t>(n));
        have += static_cast<std::size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        return false;  // closed early, or failed
      }
    }
    // Non-blocking again for a next request on this connection.
    reusable_ = keep && ::fcntl(fd_, F_SETFL, flags) == 0;
    return true;
  }

  // Appends the next bytes to `pending_`; at the end of the stream tells the
  // parser, which accepts it only for a body that runs to the close.
  bool receive() {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        received_any_ = true;
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0) {
        // Ended before a byte of an answer: no answer. (The parser would
        // take an empty stream for a complete empty answer with status 200.)
        if (!received_any_) return false;
        error_code ec;
        parser_.put_eof(ec);
        return !ec && parser_.is_done();
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_ready(fd_, POLLIN, deadline_)) {
        return false;
      }
    }
  }

  int fd_;
  const Deadline& deadline_;
  const Expected* expected_;
  http::response_parser<http::string_body> parser_;
  std::string pending_;
  bool reusable_ = false;
  bool received_any_ = false;
};

struct Outcome {
  HttpResponse response;
  bool reusable = false;
  bool received_any = false;
};

Outcome exchange_on(int fd, const std::string& request, bool want_body, const Deadline& deadline,
                    const Expected* expected) {
  Outcome outcome;
  if (!send_all(fd, request, deadline)) return outcome;
  AnswerReader reader(fd, deadline, expected);
  outcome.response = reader.read(want_body);
  outcome.reusable = outcome.response.status != 0 && reader.reusable();
  outcome.received_any = reader.received_any();
  return outcome;
}

// An exchange on the connection kept in `kept_fd` for the listener `kept_key`,
// or on a new one (see HttpConnection).
HttpResponse exchange_kept(UniqueFd& kept_fd, std::string& kept_key, HttpMethod method,
                           const std::string& url, const std::string& token,
                           const std::string& service_home, const std::string* body, bool want_body,
                           const Expected* expected) {
  auto endpoint = parse_loopback_url(url, "http");
  if (!endpoint) return {};
  try {
    const Deadline deadline{std::chrono::milliseconds(kHttpTimeoutMs)};
    const std::string request = serialize_request(method, *endpoint, token, body);
    // Only reads share a connection: a write is never sent twice.
    const bool shared = method == HttpMethod::Get;
    const std::string key = endpoint->host + '\n' + service_home;
    UniqueFd kept = std::move(kept_fd);
    if (kept && (!shared || key != kept_key)) kept.reset();
    if (kept) {
      Outcome outcome = exchange_on(kept.get(), request, want_body, deadline, expected);
      // The service may have closed a kept connection meanwhile: when not a
      // byte of an answer came back, the request goes again on a new one.
      if (outcome.response.status != 0 || outcome.received_any) {
        if (outcome.reusable) kept_fd = std::move(kept);
        return outcome.response;
      }
      kept.reset();
    }
    UniqueFd fd = connect_trusted(endpoint->endpoint, service_home, deadline);
    if (!fd) return {};
    Outcome outcome = exchange_on(fd.get(), request, want_body, deadline, expected);
    if (shared && outcome.reusable) {
      kept_fd = std::move(fd);
      kept_key = key;
    }
    return outcome.response;
  } catch (const std::exception&) {
    kept_fd.reset();
    return {};  // resources exhausted (sockets, memory): no answer
  }
}

}  // namespace

char* ReadScratch::reserve(std::size_t size) {
  if (size > capacity_ || !bytes_) {
    // Not initialised: every byte is written by the read before it is compared.
    bytes_ = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
    capacity_ = std::max<std::size_t>(size, 1);
  }
  return bytes_.get();
}

HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() = default;

HttpResponse HttpConnection::exchange(HttpMethod method, const std::string& url,
                                      const std::string& token, const std::string& service_home,
                                      const std::string* body, bool want_body) {
  return exchange_kept(fd_, key_, method, url, token, service_home, body, want_body, nullptr);
}

HttpResponse HttpConnection::get_unless(const std::string& url, const std::string& token,
                                        const std::string& service_home,
                                        const std::string& expected, ReadScratch& scratch) {
  const Expected wanted{expected, scratch};
  return exchange_kept(fd_, key_, HttpMethod::Get, url, token, service_home, nullptr, true,
                       &wanted);
}

HttpResponse http_exchange(HttpMethod method, const std::string& url, const std::string& token,
                           const std::string& service_home, const std::string* body,
                           bool want_body) {
  return HttpConnection().exchange(method, url, token, service_home, body, want_body);
}

}  // namespace velmora
