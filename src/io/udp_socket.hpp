// The one UDP socket factory: every socket of the program is opened here, with the options its caller asks
// for.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::io {

// A UDP socket shared by reference counting between its owner and the send tasks using it.
using SharedUdpSocket = std::shared_ptr<boost::asio::ip::udp::socket>;

// The steps of opening a socket, in the order they are applied unless the caller gives its own order.
enum class UdpSocketStep
{
    open,
    reuse_address,
    reuse_port,
    non_blocking,
    bind,
    broadcast,
    join_group,
    multicast_interface,
    multicast_loopback,
    multicast_hops,
    receive_buffer_size,
    send_buffer_size,
    packet_info,               // IP_PKTINFO: each datagram's arrival interface and destination address
    multicast_all,             // IP_MULTICAST_ALL
    unicast_interface,         // IP_UNICAST_IF: the outbound interface of unicast sends, by index
    multicast_interface_index, // IP_MULTICAST_IF by interface index
};

struct MulticastJoin
{
    boost::asio::ip::address_v4 group;
    boost::asio::ip::address_v4 interface; // any: the system picks the interface
};

// Each caller states exactly what its socket needs; what is left at its default is not touched,
// so the system's default stays in force.
struct UdpSocketOptions
{
    boost::asio::ip::udp::endpoint bind{boost::asio::ip::udp::v4(), 0}; // also picks IPv4 or IPv6
    // Opened with SOCK_CLOEXEC, so child processes (URL openers) never inherit the socket.
    bool close_on_exec = false;
    bool reuse_address = false;
    bool reuse_port = false; // SO_REUSEPORT: several receivers of one port (sACN beside other E1.31 programs)
    bool non_blocking = false;
    bool broadcast = false;
    std::optional<MulticastJoin> join;
    std::optional<boost::asio::ip::address_v4> multicast_interface; // outbound interface of group sends
    std::optional<bool> multicast_loopback;
    std::optional<int> multicast_hops;      // TTL of group sends
    std::optional<int> receive_buffer_size; // bytes asked for; the kernel may double or cap it
    std::optional<int> send_buffer_size;
    bool packet_info = false;
    // False: the socket hears only the groups joined on it, not every group some socket of the host joined.
    std::optional<bool> multicast_all;
    // Index 0 fails with "zero interface index".
    std::optional<unsigned> unicast_interface_index;
    // Index 0 or above 2,147,483,647 fails with "interface index out of range".
    std::optional<unsigned> multicast_interface_index;
    // Steps whose failure is only reported: the socket is kept without that option.
    std::vector<UdpSocketStep> best_effort;
    // A protocol that fixes the order of its socket calls lists every step it needs here (open first):
    // they are applied in this order, and steps not listed are not applied. Empty: the order of
    // UdpSocketStep. Best-effort steps are those after the bind in the order used.
    std::vector<UdpSocketStep> order;
};

struct UdpSocketFailure
{
    UdpSocketStep step;
    std::string message; // the system's error text
};

// The socket, or the required step that failed; plus the best-effort steps that failed.
struct OpenedUdpSocket
{
    std::optional<boost::asio::ip::udp::socket> socket;
    std::optional<UdpSocketFailure> failure; // set exactly when `socket` is not
    std::vector<UdpSocketFailure> best_effort_failures;

    explicit operator bool() const { return socket.has_value(); }
};

// Opens a UDP socket and applies the options in the order of UdpSocketStep; a failed required
// step closes the socket again. Thread-safe: yes (the socket belongs to `executor`).
OpenedUdpSocket open_udp_socket(const boost::asio::any_io_executor& executor,
                                const UdpSocketOptions& options);

// True for the steps up to and including the bind: the socket could not be had at all.
bool failed_before_options(const UdpSocketFailure& failure);

} // namespace qm::io
