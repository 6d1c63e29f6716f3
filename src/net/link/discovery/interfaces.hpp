// The usable IPv4 interface addresses of the machine, as discovery announces on them: the scan over the
// interface seam with its filter, order and duplicate removal (no sockets).
#pragma once

#include "io/interfaces.hpp"
#include "util/result.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::link {

// One usable IPv4 address of one interface: never 0.0.0.0, 255.255.255.255, 127/8 or 224-239/8; the index
// is never 0 and the name is valid UTF-8.
struct Ipv4Interface
{
    boost::asio::ip::address_v4 addr;
    std::uint32_t index = 0;
    std::string name;
    friend bool operator==(const Ipv4Interface&, const Ipv4Interface&) = default;
};

// "Ipv4Interface { addr: 10.0.0.2, index: 3, name: \"eth0\" }", the name quoted with escapes.
std::string debug_string(const Ipv4Interface& interface);

// Why the bytes are not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 2", "incomplete utf-8 byte
// sequence from index 5"); none when they are.
std::optional<std::string> utf8_error(std::string_view bytes);

// The usable addresses: one record per IPv4 address, sorted by address and then index, adjacent
// duplicates removed. Interface flags are not consulted. Fails when the list cannot be read ("Failed to
// execute `getifaddrs`. Received error code `-1`") or when any entry's name is not UTF-8 ("Failed to parse
// bytes into UTF-8 characters. `{}`"). Blocks in a system call with the system's source. Thread-safe: yes.
Result<std::vector<Ipv4Interface>> scan_ipv4_interfaces(const io::InterfaceSource& source);

} // namespace qm::link
