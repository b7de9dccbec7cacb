// Reads that share a connection: a service that keeps connections open
// serves a run of GETs on one, and every other kind of service (closing,
// closing without saying so, HTTP/1.0, error answers) still answers every
// request, each on a connection of its own. Writes never share one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/unique_fd.h"
#include "core/service/http_transport.h"

namespace velmora {
namespace {

enum class Style { KeepAlive, Chunked, Close, SilentClose, Http10, NotFound, Hangup };

// A one-at-a-time HTTP server on loopback that answers every request with
// "body-<n>" (n counting requests), or with what `body_for(n)` gives, in the
// given style (or, hanging up, with nothing), and counts the connections it
// accepted and the requests it read.
class ScriptedServer {
 public:
  explicit ScriptedServer(Style style, std::function<std::string(int)> body_for = nullptr)
      : style_(style), body_for_(std::move(body_for)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }
  int requests() const { return requests_; }
  // Every request as it arrived, byte for byte.
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      ++connections_;
      while (!stop_ && answer_one(client.get())) {
      }
    }
  }

  // Reads one request (header, then a body of the length it gives) and
  // answers it; false when the connection is to end.
  bool answer_one(int fd) {
    std::string request;
    std::size_t header_end = std::string::npos;
    while ((header_end = request.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(fd, request)) return false;
    }
    std::size_t length = 0;
    if (auto at = request.find("Content-Length: "); at != std::string::npos) {
      length = std::stoul(request.substr(at + 16));
    }
    while (request.size() < header_end + 4 + length) {
      if (!receive(fd, request)) return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(request);
    }
    const int n = ++requests_;
    const std::string body = body_for_ ? body_for_(n) : "body-" + std::to_string(n);
    if (style_ == Style::Hangup) return false;
    std::string answer;
    switch (style_) {
      case Style::Chunked:
        answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 std::string(1, "0123456789abcdef"[body.size()]) + "\r\n" + body + "\r\n0\r\n\r\n";
        break;
      case Style::Close:
        answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
      case Style::Http10:
        answer =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
      case Style::NotFound:
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body;
        break;
      case Style::KeepAlive:
      case Style::SilentClose:
      case Style::Hangup:
        answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
    }
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(answer.size())) {
      return false;
    }
    return style_ == Style::KeepAlive || style_ == Style::Chunked || style_ == Style::NotFound;
  }

  bool receive(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      into.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  Style style_;
  std::function<std::string(int)> body_for_;
  UniqueFd listener_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

TEST(HttpConnection, ReadsShareAConnectionOnlyWhereTheServiceKeepsItOpen) {
  struct Case {
    Style style;
    const char* name;
    std::uint16_t status;
    int connections;
  } cases[] = {
      {Style::KeepAlive, "keep-alive", 200, 1},
      {Style::Chunked, "chunked, keep-alive", 200, 1},
      {Style::Close, "Connection: close", 200, 3},
      {Style::SilentClose, "closed without a word", 200, 3},
      {Style::Http10, "HTTP/1.0", 200, 3},
      // The error body is never read, so the connection cannot go on.
      {Style::NotFound, "404 with a body", 404, 3},
      // Closed before a byte of an answer: no answer, not an empty one.
      {Style::Hangup, "hung up", 0, 3},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.style);
    HttpConnection connection;
    for (int i = 1; i <= 3; ++i) {
      HttpResponse r = connection.exchange(HttpMethod::Get, server.url("/status"), "token", "");
      EXPECT_EQ(r.status, c.status) << c.name << ", request " << i;
      EXPECT_EQ(r.body, c.status == 200 ? "body-" + std::to_string(i) : "")
          << c.name << ", request " << i;
    }
    EXPECT_EQ(server.requests(), 3) << c.name;
    EXPECT_EQ(server.connections(), c.connections) << c.name;
  }
}

TEST(HttpConnection, WritesGoOnAConnectionOfTheirOwn) {
  ScriptedServer server(Style::KeepAlive);
  HttpConnection connection;
  const std::string body = R"({"allowDNS":true})";
  EXPECT_EQ(connection.exchange(HttpMethod::Get, server.url("/a"), "token", "").status, 200);
  EXPECT_EQ(connection.exchange(HttpMethod::Post, server.url("/b"), "token", "", &body).status,
            200);
  EXPECT_EQ(connection.exchange(HttpMethod::Delete, server.url("/c"), "token", "").status, 200);
  EXPECT_EQ(server.requests(), 3);
  EXPECT_EQ(server.connections(), 3);
  // The host, the token and, for a write, its length: nothing else of our own.
  const std::string host = "Host: 127.0.0.1:" + server.url("").substr(17) + "\r\n";
  const std::vector<std::string> received = server.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], "GET /a HTTP/1.1\r\n" + host + "X-QX7-Auth: token\r\n\r\n");
  EXPECT_EQ(received[1], "POST /b HTTP/1.1\r\n" + host +
                             "X-QX7-Auth: token\r\nContent-Length: 17\r\n\r\n" + body);
  EXPECT_EQ(received[2], "DELETE /c HTTP/1.1\r\n" + host + "X-QX7-Auth: token\r\n\r\n");
}

TEST(HttpConnection, AnAnswerLikeTheExpectedOneIsOnlyComparedAndAnyDifferenceIsKept) {
  // Larger than the pieces it is compared in, so that a difference can fall
  // in any of them.
  std::string expected(1 << 20, ' ');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + i % 23);
  const auto changed_at = [&](std::size_t at) {
    std::string body = expected;
    body[at] = '#';
    return body;
  };
  struct Case {
    const char* name;
    std::string answer;
    Style style = Style::KeepAlive;
  } cases[] = {
      {"the same bytes", expected},
      {"the first byte differs", changed_at(0)},
      {"a byte in the middle differs", changed_at(expected.size() / 2 + 7)},
      {"the last byte differs", changed_at(expected.size() - 1)},
      {"one byte shorter", expected.substr(1)},
      {"empty", ""},
      {"the same bytes, chunked", "short"},
  };
  cases[6].style = Style::Chunked;
  ReadScratch scratch;
  for (const auto& c : cases) {
    const std::string& answer = c.answer;
    ScriptedServer server(c.style, [&](int) { return answer; });
    HttpConnection connection;
    // The last expectation of the case: the same as the answer for the
    // chunked one, whose length is not known before it is read.
    const std::string& wanted = c.style == Style::Chunked ? answer : expected;
    for (int i = 1; i <= 2; ++i) {
      HttpResponse r = connection.get_unless(server.url("/network"), "token", "", wanted, scratch);
      ASSERT_EQ(r.status, 200) << c.name;
      const bool same = answer == wanted;
      EXPECT_EQ(r.as_expected, same && c.style != Style::Chunked) << c.name;
      EXPECT_EQ(r.body, same && c.style != Style::Chunked ? "" : answer) << c.name;
    }
    // Compared or kept, the answer was read to its end: the connection goes on.
    EXPECT_EQ(server.connections(), 1) << c.name;
  }
}

}  // namespace
}  // namespace velmora
