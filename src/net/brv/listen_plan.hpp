// What the feed listener derives from its settings: the listen address and the join sender's plan.
#pragma once

#include "io/interfaces.hpp"
#include "util/result.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::brv {

// The feed's multicast group; Listen mode joins it and Broadcast mode forwards to it.
inline const boost::asio::ip::address_v4 kFeedGroup{(239u << 24) | 1u};
// Gateways listen for the one-byte join datagram on this port, whatever the feed port.
inline constexpr std::uint16_t kJoinPort = 7000;
inline constexpr std::uint8_t kJoinDatagram = 0x09;

// The `multicast_mode` setting: 0 Off, 1 Listen, 2 Broadcast (other values act as Off).
enum class FeedMode : std::uint8_t
{
    off = 0,
    listen = 1,
    broadcast = 2
};
FeedMode feed_mode_of(std::uint8_t multicast_mode);

struct ListenAddress
{
    boost::asio::ip::address_v4 address;
    boost::asio::ip::address_v4 netmask;
};

// None for an empty listen IP (all interfaces). Fails with "Invalid IP address: {}" for text
// longer than 15 bytes or not an IPv4 address, and with "No interface found with IP {} to look
// up netmask" when no local interface owns it.
qm::Result<std::optional<ListenAddress>> resolve_listen_address(std::string_view listen_ip,
                                                                const io::InterfaceSource& interfaces);

struct JoinPlan
{
    boost::asio::ip::udp::endpoint bind;
    boost::asio::ip::udp::endpoint target;
    bool broadcast = false;
    // Set for a listen address outside 127/8: the listener's multicast egress interface.
    std::optional<boost::asio::ip::address_v4> egress_interface;
    bool link_local = false; // 169.254/16: limited broadcast, the DHCP lease is probably missing
};

// No listen address: from 0.0.0.0 to 255.255.255.255; loopback: from it to 127.0.0.1 without
// broadcast; link-local: to 255.255.255.255; otherwise to the subnet's broadcast address.
JoinPlan plan_join(const std::optional<ListenAddress>& listen);

// Whether a datagram from `sender` passes the listen address's subnet filter.
bool passes_subnet_filter(const std::optional<ListenAddress>& listen,
                          const boost::asio::ip::address_v4& sender);

} // namespace qm::brv
