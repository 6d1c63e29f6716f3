// What the feed listener derives from its settings: the listen address and the join sender's plan.
#include "net/brv/listen_plan.hpp"

#include <fmt/format.h>

namespace qm::brv {

using boost::asio::ip::address_v4;
using boost::asio::ip::udp;

// Turns the feed's raw settings into typed decisions without opening a socket.
// resolve_listen_address pairs the configured address with its interface's netmask, and that
// optional result is what plan_join and passes_subnet_filter take. An absent address stands for
// all interfaces and is not an error.
FeedMode feed_mode_of(std::uint8_t multicast_mode)
{
    switch (multicast_mode) {
    case 1:
        return FeedMode::listen;
    case 2:
        return FeedMode::broadcast;
    default:
        return FeedMode::off;
    }
}

qm::Result<std::optional<ListenAddress>> resolve_listen_address(std::string_view listen_ip,
                                                                const io::InterfaceSource& interfaces)
{
    if (listen_ip.empty()) {
        return std::optional<ListenAddress>{};
    }
    boost::system::error_code ec;
    const auto address =
        listen_ip.size() > 15 ? address_v4{} : boost::asio::ip::make_address_v4(std::string(listen_ip), ec);
    if (listen_ip.size() > 15 || ec) {
        return qm::make_error(fmt::format("Invalid IP address: {}", listen_ip));
    }
    const auto netmask = io::interface_netmask_of(interfaces, address);
    if (!netmask) {
        return qm::make_error(fmt::format("No interface found with IP {} to look up netmask", listen_ip));
    }
    return std::optional<ListenAddress>(ListenAddress{address, *netmask});
}

JoinPlan plan_join(const std::optional<ListenAddress>& listen)
{
    JoinPlan plan;
    if (!listen) {
        plan.bind = udp::endpoint(address_v4::any(), 0);
        plan.target = udp::endpoint(address_v4::broadcast(), kJoinPort);
        plan.broadcast = true;
        return plan;
    }
    const auto octets = listen->address.to_bytes();
    plan.bind = udp::endpoint(listen->address, 0);
    // Returns before egress_interface is set, so a loopback plan carries none.
    if (octets[0] == 127) {
        plan.target = udp::endpoint(address_v4::loopback(), kJoinPort);
        plan.broadcast = false;
        return plan;
    }
    plan.egress_interface = listen->address;
    plan.broadcast = true;
    if (octets[0] == 169 && octets[1] == 254) {
        plan.link_local = true;
        plan.target = udp::endpoint(address_v4::broadcast(), kJoinPort);
    } else {
        plan.target = udp::endpoint(io::subnet_broadcast(listen->address, listen->netmask), kJoinPort);
    }
    return plan;
}

bool passes_subnet_filter(const std::optional<ListenAddress>& listen, const address_v4& sender)
{
    // The empty case is tested first, so the optional is not dereferenced without a value.
    return !listen || io::same_subnet(sender, listen->address, listen->netmask);
}

} // namespace qm::brv
