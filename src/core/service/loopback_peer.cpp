#include "core/service/loopback_peer.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view kTimeWait = "06";
// The kernel's state of a connection request not yet a full socket; not in
// the user-space headers.
constexpr int kNewSynRecv = 12;

// An IPv4 address carried in an IPv6 socket (::ffff:a.b.c.d) as the IPv4
// address it is.
TcpEndpoint plain(const TcpEndpoint& endpoint) {
  const ip::address& address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return {ip::make_address_v4(ip::v4_mapped, address.to_v6()), endpoint.port()};
  }
  return endpoint;
}

// Each 32-bit word of the address as the kernel prints it: the word as the
// machine stores it, in 8 upper-case hex digits.
template <std::size_t N>
std::string hex_words(const std::array<unsigned char, N>& bytes) {
  std::string out;
  char word_text[9];
  for (std::size_t i = 0; i < N; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    std::snprintf(word_text, sizeof word_text, "%08X", static_cast<unsigned>(word));
    out += word_text;
  }
  return out;
}

// The next field of a row separated by spaces; empty at the end.
std::string_view next_field(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find(' '), rest.size());
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// A row: "sl: local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
std::optional<uid_t> row_owner(std::string_view row, std::string_view local,
                               std::string_view remote) {
  next_field(row);  // the slot number
  if (next_field(row) != local || next_field(row) != remote) return std::nullopt;
  if (next_field(row) == kTimeWait) return std::nullopt;
  for (int skipped = 0; skipped < 3; ++skipped) next_field(row);
  const std::string_view uid_text = next_field(row);
  std::uint32_t uid = 0;
  auto [end, error] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
  if (error != std::errc() || end != uid_text.data() + uid_text.size() || uid_text.empty()) {
    return std::nullopt;
  }
  return static_cast<uid_t>(uid);
}

// The owner of the server side's row: its local address is the one we
// connected to, its remote address is our own.
std::optional<uid_t> server_side_owner(const char* table_path, bool ipv6_table,
                                       const TcpEndpoint& local, const TcpEndpoint& remote) {
  const auto server = connection_table_endpoint(remote, ipv6_table);
  const auto client = connection_table_endpoint(local, ipv6_table);
  if (!server || !client) return std::nullopt;
  return connection_owner(table_path, *server, *client);
}

// What the kernel's socket diagnostics say about one socket, found by its
// four addresses. Reading the connection tables walks every bucket of the
// kernel's connection hash, a fixed cost far above that of the exchange
// itself; this asks for the one socket.
struct DiagAnswer {
  enum { Found, Absent, Unavailable } kind = Unavailable;
  int state = 0;
  uid_t uid = 0;
};

template <std::size_t N>
void copy_address(__be32 (&out)[4], const std::array<unsigned char, N>& bytes) {
  static_assert(N <= sizeof out);
  std::memcpy(out, bytes.data(), N);
}

DiagAnswer diag_lookup(const TcpEndpoint& socket_local, const TcpEndpoint& socket_remote) {
  const bool v4 = socket_local.address().is_v4();
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& request = message.request;
  request.sdiag_family = v4 ? AF_INET : AF_INET6;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(socket_local.port());
  request.id.idiag_dport = htons(socket_remote.port());
  if (v4) {
    copy_address(request.id.idiag_src, socket_local.address().to_v4().to_bytes());
    copy_address(request.id.idiag_dst, socket_remote.address().to_v4().to_bytes());
  } else {
    copy_address(request.id.idiag_src, socket_local.address().to_v6().to_bytes());
    copy_address(request.id.idiag_dst, socket_remote.address().to_v6().to_bytes());
  }
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return {};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return {};
  }
  // A request for one socket is answered before sendto returns.
  alignas(nlmsghdr) char answer[8192];
  sockaddr_nl sender{};
  socklen_t sender_length = sizeof sender;
  const ssize_t n = ::recvfrom(fd.get(), answer, sizeof answer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &sender_length);
  // Only the kernel (port 0) answers for the kernel.
  if (n <= 0 || sender.nl_pid != 0) return {};
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(header, static_cast<unsigned>(n))) return {};
  if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    return {error->error == -ENOENT ? DiagAnswer::Absent : DiagAnswer::Unavailable};
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return {};
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (found->id.idiag_sport != request.id.idiag_sport ||
      found->id.idiag_dport != request.id.idiag_dport) {
    return {};
  }
  return {DiagAnswer::Found, found->idiag_state, static_cast<uid_t>(found->idiag_uid)};
}

std::optional<uid_t> lookup_once(const TcpEndpoint& local, const TcpEndpoint& remote) {
  if (local.address().is_v4()) {
    if (auto owner = server_side_owner("/proc/net/tcp", false, local, remote)) return owner;
  }
  return server_side_owner("/proc/net/tcp6", true, local, remote);
}

}  // namespace

std::optional<std::string> connection_table_endpoint(const TcpEndpoint& endpoint, bool ipv6_table) {
  const TcpEndpoint e = plain(endpoint);
  std::string address;
  if (e.address().is_v4() && !ipv6_table) {
    address = hex_words(e.address().to_v4().to_bytes());
  } else if (e.address().is_v4()) {
    address = hex_words(ip::make_address_v6(ip::v4_mapped, e.address().to_v4()).to_bytes());
  } else if (ipv6_table) {
    address = hex_words(e.address().to_v6().to_bytes());
  } else {
    return std::nullopt;
  }
  char port[8];
  std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(e.port()));
  return address + port;
}

std::optional<uid_t> connection_owner(const char* table_path, std::string_view local,
                                      std::string_view remote) {
  UniqueFd fd(::open(table_path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string pending;  // the start of a row not yet read to its end
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (auto owner =
              row_owner(std::string_view(pending).substr(start, end - start), local, remote)) {
        return owner;
      }
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) return row_owner(pending, local, remote);
  return std::nullopt;
}

std::optional<uid_t> loopback_peer_owner(const TcpEndpoint& local, const TcpEndpoint& remote) {
  const TcpEndpoint ours = plain(local);
  const TcpEndpoint theirs = plain(remote);
  if (ours.address().is_v4() != theirs.address().is_v4()) return std::nullopt;
  // The other end's socket has our remote address as its local one.
  const DiagAnswer diag = diag_lookup(theirs, ours);
  if (diag.kind == DiagAnswer::Found) {
    // A socket in TIME_WAIT has no owner any more. One still being set up
    // (SYN_RECV) is reported without its listener's owner: the tables know.
    if (diag.state == TCP_TIME_WAIT) return std::nullopt;
    if (diag.state != TCP_SYN_RECV && diag.state != kNewSynRecv) return diag.uid;
  }
  if (auto owner = lookup_once(ours, theirs)) return owner;
  // The table is read in pieces while connections come and go; a row can be
  // passed over when others before it vanish between two reads. Look once
  // more before concluding that nobody owns the other end.
  return lookup_once(ours, theirs);
}

bool loopback_peer_trusted(const TcpEndpoint& local, const TcpEndpoint& remote,
                           const std::string& service_home) {
  const std::optional<uid_t> owner = loopback_peer_owner(local, remote);
  if (!owner) return false;
  if (*owner == 0 || *owner == ::getuid()) return true;
  struct stat st {};
  return ::stat(service_home.c_str(), &st) == 0 && st.st_uid == *owner;
}

namespace {

UniqueFd connect_to(const TcpEndpoint& address, const Deadline& deadline) {
  // Non-blocking, so that every step waits in poll against the deadline;
  // close-on-exec from the start, so no child started meanwhile inherits it.
  UniqueFd fd(::socket(address.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       IPPROTO_TCP));
  if (!fd) return {};
  if (::connect(fd.get(), address.data(), static_cast<socklen_t>(address.size())) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return {};
    if (!wait_ready(fd.get(), POLLOUT, deadline)) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return {};
    }
  }
  return fd;
}

std::optional<TcpEndpoint> socket_endpoint(int fd, bool peer) {
  TcpEndpoint endpoint;
  socklen_t length = static_cast<socklen_t>(endpoint.capacity());
  const int rc = peer ? ::getpeername(fd, endpoint.data(), &length)
                      : ::getsockname(fd, endpoint.data(), &length);
  if (rc != 0) return std::nullopt;
  endpoint.resize(length);
  return endpoint;
}

}  // namespace

UniqueFd connect_trusted(const TcpEndpoint& endpoint, const std::string& service_home,
                         const Deadline& deadline) {
  UniqueFd fd = connect_to(endpoint, deadline);
  if (!fd) return {};
  const auto local = socket_endpoint(fd.get(), false);
  const auto remote = socket_endpoint(fd.get(), true);
  if (!local || !remote || !loopback_peer_trusted(*local, *remote, service_home)) return {};
  return fd;
}

}  // namespace velmora
