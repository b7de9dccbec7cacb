// Sockets that carry the service's token: opened close-on-exec, and used only
// when the other end of the loopback connection belongs to someone the token
// may go to. Any local user can listen on a loopback port the service has
// released; the kernel tells who owns each end of a local connection, through
// its socket diagnostics (asked for the one socket) or, where those do not
// answer, its connection tables (/proc/net/tcp, /proc/net/tcp6).
#pragma once

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/deadline.h"
#include "core/base/unique_fd.h"

namespace velmora {

using TcpEndpoint = boost::asio::ip::tcp::endpoint;

// An endpoint as a connection table writes it: in /proc/net/tcp 8 hex digits
// of the IPv4 address (each 32-bit word as the machine stores it), ":" and 4
// of the port, e.g. "0100007F:270F" for 127.0.0.1:9993; in /proc/net/tcp6 32
// hex digits, an IPv4 address there in its mapped form (::ffff:a.b.c.d).
// Absent for an IPv6 address in the IPv4 table.
std::optional<std::string> connection_table_endpoint(const TcpEndpoint& endpoint, bool ipv6_table);

// The owner uid of the row of the connection table at `table_path` whose
// local address is `local` and remote address is `remote` (texts as
// connection_table_endpoint gives them). Reads only up to that row. A row in
// TIME_WAIT has no owner any more and never matches.
std::optional<uid_t> connection_owner(const char* table_path, std::string_view local,
                                      std::string_view remote);

// The owner of the socket at the other end of a connected loopback socket
// whose own endpoints are `local` and `remote`: the row whose local address
// is our remote one and whose remote address is our local one (for a
// listening server, the socket it accepted the connection on, or will). Looks
// in /proc/net/tcp, then in /proc/net/tcp6, where a dual-stack listener keeps
// the IPv4 connections it accepts.
std::optional<uid_t> loopback_peer_owner(const TcpEndpoint& local, const TcpEndpoint& remote);

// Whether the token may go over the connected socket whose endpoints are
// `local` and `remote`: only when the other end is owned by root, by the
// owner of `service_home` (the service's own directory) or by the user
// running this program. An owner that cannot be found is not trusted.
bool loopback_peer_trusted(const TcpEndpoint& local, const TcpEndpoint& remote,
                           const std::string& service_home);

// A connection to `endpoint`, by the deadline, that the token may go over:
// close-on-exec and non-blocking from the start, and kept only when
// loopback_peer_trusted holds for it. Whoever listens on the port gets
// nothing, not even a request line, unless they may have the token. Invalid
// when there is no such connection.
UniqueFd connect_trusted(const TcpEndpoint& endpoint, const std::string& service_home,
                         const Deadline& deadline);

}  // namespace velmora
