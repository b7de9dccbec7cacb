// Who owns the other end of a loopback connection: the connection tables'
// rows in both formats, real loopback connections of our own and (as root)
// of another user, and what an exchange sends to each.
#include "core/service/loopback_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/service/http_transport.h"
#include "temp_dir.h"

namespace velmora {
namespace {

namespace ip = boost::asio::ip;
using testing::TempDir;

constexpr uid_t kStranger = 65534;

TcpEndpoint endpoint(const char* address, unsigned short port) {
  return {ip::make_address(address), port};
}

TEST(ConnectionTable, EndpointTexts) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "texts written for little-endian";
  struct Case {
    TcpEndpoint endpoint;
    bool ipv6_table;
    std::optional<std::string> text;
  } cases[] = {
      {endpoint("127.0.0.1", 9993), false, "0100007F:2709"},
      {endpoint("10.1.2.3", 65535), false, "0302010A:FFFF"},
      {endpoint("127.0.0.1", 9993), true, "0000000000000000FFFF00000100007F:2709"},
      {endpoint("::ffff:127.0.0.1", 80), false, "0100007F:0050"},
      {endpoint("::ffff:127.0.0.1", 80), true, "0000000000000000FFFF00000100007F:0050"},
      {endpoint("::1", 443), true, "00000000000000000000000001000000:01BB"},
      {endpoint("fe80::1:2", 1), true, "000080FE000000000000000002000100:0001"},
      {endpoint("::1", 443), false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_table_endpoint(c.endpoint, c.ipv6_table), c.text)
        << c.endpoint << (c.ipv6_table ? " in tcp6" : " in tcp");
  }
}

TEST(ConnectionTable, OwnerOfTheRowWithBothEnds) {
  TempDir dir;
  // Rows as the kernel writes them, padded with spaces: a listener, the
  // client's row of a connection (owner 0) and the server's (owner 1000),
  // the server row of an older connection in TIME_WAIT (no owner), and a
  // last row without a line end.
  dir.write(
      "tcp",
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:270F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 1198 1 0000000000000000 100 0 0 10 0          \n"
      "   1: 0100007F:C350 0100007F:270F 01 00000000:00000000 00:00000000 00000000     0        "
      "0 2001 1 0000000000000000 20 4 30 10 -1        \n"
      "   2: 0100007F:270F 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        "
      "0 2002 1 0000000000000000 20 4 30 10 -1        \n"
      "   3: 0100007F:270F 0100007F:C351 06 00000000:00000000 03:00000A23 00000000     0        "
      "0 0 3 0000000000000000                       \n"
      "   4: 0100007F:270F 0100007F:C352 03 00000000:00000000 01:00000064 00000000 65534        "
      "0 0 2 0000000000000000");
  dir.write("tcp6",
            "  sl  local_address                         remote_address                        st "
            "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            "   0: 0000000000000000FFFF00000100007F:270F 0000000000000000FFFF00000100007F:C350 01 "
            "00000000:00000000 00:00000000 00000000   117        0 3001 1 0000000000000000 20 4 "
            "30 10 -1\n"
            "   1: 00000000000000000000000001000000:270F 00000000000000000000000001000000:D431 01 "
            "00000000:00000000 00:00000000 00000000  1001        0 3002 1 0000000000000000 20 4 "
            "30 10 -1\n");
  struct Case {
    const char* table;
    const char* local;
    const char* remote;
    std::optional<uid_t> owner;
  } cases[] = {
      {"tcp", "0100007F:270F", "0100007F:C350", 1000},  // the server's row, not the client's
      {"tcp", "0100007F:C350", "0100007F:270F", 0},     // the client's own row
      {"tcp", "0100007F:270F", "00000000:0000", 1000},  // the listener
      {"tcp", "0100007F:270F", "0100007F:C351", std::nullopt},  // TIME_WAIT
      {"tcp", "0100007F:270F", "0100007F:C352", 65534},         // the last row, no line end
      {"tcp", "0100007F:270F", "0100007F:C353", std::nullopt},
      {"tcp", "0100007F:270F", "0100007F:C35", std::nullopt},  // a prefix is no match
      {"tcp6", "0000000000000000FFFF00000100007F:270F", "0000000000000000FFFF00000100007F:C350",
       117},
      {"tcp6", "00000000000000000000000001000000:270F", "00000000000000000000000001000000:D431",
       1001},
      {"tcp6", "0100007F:270F", "0100007F:C350", std::nullopt},
      {"missing", "0100007F:270F", "0100007F:C350", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_owner(dir.file(c.table).c_str(), c.local, c.remote), c.owner)
        << c.table << " " << c.local << " " << c.remote;
  }
}

TEST(ConnectionTable, RowsBeyondTheFirstReadAreFound) {
  // Far more rows than one read takes, the match last.
  TempDir dir;
  std::string table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when\n";
  char row[200];
  for (unsigned i = 0; i < 2000; ++i) {
    std::snprintf(row, sizeof row,
                  "%4u: 0100007F:%04X 0100007F:270F 01 00000000:00000000 00:00000000 00000000  "
                  "%5u        0 %u 1 0000000000000000 20 4 30 10 -1\n",
                  i, 1024 + i, i, 5000 + i);
    table += row;
  }
  table +=
      "2000: 0100007F:270F 0100007F:0400 01 00000000:00000000 00:00000000 00000000  4242 0 1\n";
  dir.write("tcp", table);
  EXPECT_EQ(connection_owner(dir.file("tcp").c_str(), "0100007F:270F", "0100007F:0400"), 4242u);
  EXPECT_EQ(connection_owner(dir.file("tcp").c_str(), "0100007F:0BCF", "0100007F:270F"), 1999u);
}

// Runs a scope with another file-system uid on this thread only: sockets
// created meanwhile belong to that user, as a stranger's would.
class AsUser {
 public:
  explicit AsUser(uid_t uid) : previous_(static_cast<uid_t>(setfsuid(uid))) {}
  ~AsUser() { setfsuid(previous_); }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

 private:
  uid_t previous_;
};

// A listener on a free port, owned by a given user, and our connection to it.
struct Connection {
  boost::asio::io_context io;
  ip::tcp::acceptor acceptor{io};
  ip::tcp::socket client{io};
  std::optional<ip::tcp::socket> accepted;

  // False when the address family is not available here.
  bool listen(const char* address, uid_t owner) {
    boost::system::error_code ec;
    const auto listen_on = endpoint(address, 0);
    {
      AsUser as(owner);
      acceptor.open(listen_on.protocol(), ec);
    }
    if (ec) return false;
    if (listen_on.address().is_v6()) acceptor.set_option(ip::v6_only(false), ec);
    acceptor.bind(listen_on, ec);
    if (ec) return false;
    acceptor.listen();
    return true;
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/status";
  }
  void connect(const char* address) {
    client.connect(endpoint(address, acceptor.local_endpoint().port()));
  }
  void accept(uid_t owner) {
    AsUser as(owner);
    accepted.emplace(acceptor.accept());
  }
  std::optional<uid_t> owner() const {
    return loopback_peer_owner(client.local_endpoint(), client.remote_endpoint());
  }
  bool trusted(const std::string& service_home) const {
    return loopback_peer_trusted(client.local_endpoint(), client.remote_endpoint(), service_home);
  }
};

struct Family {
  const char* listen;
  const char* connect;
  bool everywhere;  // else skipped where IPv6 is not available
};
constexpr Family kFamilies[] = {
    {"127.0.0.1", "127.0.0.1", true},
    {"::1", "::1", false},
    {"::", "127.0.0.1", false},  // a dual-stack listener: its IPv4 connections are in tcp6
};

TEST(LoopbackPeer, ListenersOfOurOwnAreFoundAndTrusted) {
  const uid_t self = geteuid();
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(std::string(family.listen) + " <- " + family.connect);
    Connection c;
    if (!c.listen(family.listen, self)) {
      EXPECT_FALSE(family.everywhere);
      continue;
    }
    c.connect(family.connect);
    EXPECT_EQ(c.owner(), self);  // not yet accepted: the listener's
    c.accept(self);
    EXPECT_EQ(c.owner(), self);
    EXPECT_TRUE(c.trusted("/nonexistent"));
  }
}

TEST(LoopbackPeer, ListenerOfAnotherUserIsTrustedOnlyAsOwnerOfTheServiceHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a socket as another user";
  TempDir root_home, stranger_home;
  ASSERT_EQ(chown(stranger_home.path().c_str(), kStranger, kStranger), 0);
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(std::string(family.listen) + " <- " + family.connect);
    Connection c;
    if (!c.listen(family.listen, kStranger)) {
      EXPECT_FALSE(family.everywhere);
      continue;
    }
    c.connect(family.connect);
    // Our own end of the connection is root's: the owner found is the
    // other end's.
    EXPECT_EQ(c.owner(), kStranger);
    c.accept(kStranger);
    EXPECT_EQ(c.owner(), kStranger);
    EXPECT_FALSE(c.trusted(root_home.path()));
    EXPECT_FALSE(c.trusted("/nonexistent"));
    EXPECT_TRUE(c.trusted(stranger_home.path()));
  }
}

TEST(LoopbackPeer, AListenerOfAnotherUserReceivesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a socket as another user";
  TempDir service_home;
  Connection c;
  ASSERT_TRUE(c.listen("127.0.0.1", kStranger));
  const std::string body = "{}";
  for (HttpMethod method : {HttpMethod::Get, HttpMethod::Post, HttpMethod::Delete}) {
    EXPECT_EQ(http_exchange(method, c.url(), "the-token", service_home.path(), &body).status, 0);
    // The stranger accepts and finds the connection closed without a byte.
    c.accept(kStranger);
    char byte;
    boost::system::error_code ec;
    EXPECT_EQ(c.accepted->read_some(boost::asio::buffer(&byte, 1), ec), 0u);
    EXPECT_EQ(ec, boost::asio::error::eof);
  }
}

// The descriptor of our socket connected to `peer`, or -1.
int socket_connected_to(const TcpEndpoint& peer) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    TcpEndpoint found;
    if (length > found.capacity()) continue;
    std::memcpy(found.data(), &address, length);
    found.resize(length);
    if (found == peer) return fd;
  }
  return -1;
}

TEST(LoopbackPeer, AnExchangeWithOurOwnListenerCarriesTheTokenOnAPrivateSocket) {
  Connection c;
  ASSERT_TRUE(c.listen("127.0.0.1", geteuid()));
  HttpResponse answer;
  std::thread exchange(
      [&] { answer = http_exchange(HttpMethod::Get, c.url(), "the-token", "/nonexistent"); });
  c.accept(geteuid());
  std::string request;
  char buf[512];
  while (request.find("\r\n\r\n") == std::string::npos) {
    boost::system::error_code ec;
    const std::size_t n = c.accepted->read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    request.append(buf, n);
  }
  EXPECT_NE(request.find("\r\nX-QX7-Auth: the-token\r\n"), std::string::npos) << request;
  // While the exchange waits for the answer, its socket is close-on-exec.
  const int fd = socket_connected_to(c.acceptor.local_endpoint());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  boost::asio::write(*c.accepted,
                     boost::asio::buffer(std::string("HTTP/1.1 204 No Content\r\n\r\n")));
  exchange.join();
  EXPECT_EQ(answer.status, 204);
}

}  // namespace
}  // namespace velmora
