// One HTTP/1.1 exchange with the local service over loopback (Boost.Beast):
// a 2-second limit on the whole exchange, the auth header and nothing else of
// our own, no proxy, no redirects, the path sent exactly as given. The
// request, and with it the token, goes only to a listener that the token may
// go to (loopback_peer.h), over a socket no child process can inherit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/unique_fd.h"

namespace velmora {

inline constexpr long kHttpTimeoutMs = 2000;
inline constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

struct HttpResponse {
  std::uint16_t status = 0;  // 0: no answer
  std::string body;          // raw bytes; empty for statuses of 400 and above
  // The body was byte for byte the one expected (HttpConnection::get_unless);
  // `body` is then left empty.
  bool as_expected = false;
  // An answer came (a status below 400) but its body could not be read: over
  // kMaxBodyBytes, or cut off before its end. `status` is then 0.
  bool unreadable = false;
};

// Memory that answers expected to repeat the last one are read into, kept by
// whoever reads repeatedly (the worker), so that an unchanged answer costs no
// allocation however large it is.
class ReadScratch {
 public:
  // At least `size` bytes, kept from one call to the next.
  char* reserve(std::size_t size);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
};

enum class HttpMethod { Get, Post, Delete };

// A body over kMaxBodyBytes, or one that cannot be read, gives status 0 (and
// says `unreadable`).
// Bodies are read only for answers below 400 and only when `want_body`.
// Nothing is sent, and the status is 0, unless the socket at the other end
// is owned by root, by the user running this program or by the owner of
// `service_home`.
HttpResponse http_exchange(HttpMethod method, const std::string& url, const std::string& token,
                           const std::string& service_home, const std::string* body = nullptr,
                           bool want_body = true);

// Exchanges that may share one connection, such as a synchronisation's
// reads: each keeps every rule of http_exchange (its own 2-second limit, the
// peer check when it connects), and a GET whose answer was read to its end,
// on a connection the service keeps open, leaves that connection for the
// next GET to the same listener. When a kept connection turns out closed
// before any answer came, the GET goes again on a new one. Writes always
// use a connection of their own. The connection closes with the object.
class HttpConnection {
 public:
  HttpConnection();
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  HttpResponse exchange(HttpMethod method, const std::string& url, const std::string& token,
                        const std::string& service_home, const std::string* body = nullptr,
                        bool want_body = true);
  // A GET whose body is compared with `expected` as it arrives, read into
  // `scratch`: when it is the same, the answer says `as_expected` and carries
  // no copy of it; otherwise it carries the body as exchange() does.
  HttpResponse get_unless(const std::string& url, const std::string& token,
                          const std::string& service_home, const std::string& expected,
                          ReadScratch& scratch);

 private:
  UniqueFd fd_;
  std::string key_;  // the listener and whose it may be
};

}  // namespace velmora
