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

// The steps of opening a socket, in the order they are applied.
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
    send_buffer_size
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
    // Steps whose failure is only reported: the socket is kept without that option.
    std::vector<UdpSocketStep> best_effort;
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
