// Socket addresses typed as text ("a.b.c.d:port" or "[ipv6]:port", never looked up by name).
#pragma once

#include "util/result.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::io {

// Parses an IPv4 address, or an IPv6 address in brackets, followed by ':' and a decimal port.
// Host names fail with "invalid socket address syntax": outputs and listeners never wait on a
// name lookup. Thread-safe: yes (pure).
Result<boost::asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// "host:port" joined and parsed, the way typed settings become destinations.
Result<boost::asio::ip::udp::endpoint> parse_host_port(std::string_view host, std::uint16_t port);

// "a.b.c.d:port", or "[ipv6]:port".
std::string endpoint_text(const boost::asio::ip::udp::endpoint& endpoint);

// A text of at most 15 bytes that is a complete dotted IPv4 address; none for anything else (a host
// name, an octet above 255, a port). Thread-safe: yes (pure).
std::optional<boost::asio::ip::address_v4> parse_dotted_ipv4(std::string_view text);

// True for 127.0.0.0/8 and ::1.
bool is_loopback(const boost::asio::ip::address& address);

} // namespace qm::io
