// Opening UDP sockets with the options each caller asks for.
#include "io/udp_socket.hpp"

#include <boost/asio/ip/multicast.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace qm::io {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

boost::system::error_code open_socket(udp::socket& socket, const UdpSocketOptions& options)
{
    boost::system::error_code ec;
    if (!options.close_on_exec) {
        socket.open(options.bind.protocol(), ec);
        return ec;
    }
    const int fd = ::socket(options.bind.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {errno, boost::system::system_category()};
    }
    socket.assign(options.bind.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
    }
    return ec;
}

// A step's own refusal, before the system is asked: its text instead of the system's.
struct StepRefusal
{
    std::string message;
};

boost::system::error_code set_raw_option(udp::socket& socket, int name, const void* value, socklen_t size)
{
    if (::setsockopt(socket.native_handle(), IPPROTO_IP, name, value, size) != 0) {
        return {errno, boost::system::system_category()};
    }
    return {};
}

boost::system::error_code apply(udp::socket& socket, const UdpSocketOptions& options, UdpSocketStep step,
                                std::optional<StepRefusal>& refusal)
{
    const auto make_failure = [&refusal](const char* text) {
        refusal = StepRefusal{text};
        return boost::system::error_code(EINVAL, boost::system::system_category());
    };
    boost::system::error_code ec;
    switch (step) {
    case UdpSocketStep::open:
        return open_socket(socket, options);
    case UdpSocketStep::reuse_address:
        if (options.reuse_address) {
            socket.set_option(asio::socket_base::reuse_address(true), ec);
        }
        break;
    case UdpSocketStep::reuse_port:
        if (options.reuse_port) {
            socket.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
        }
        break;
    case UdpSocketStep::non_blocking:
        if (options.non_blocking) {
            socket.non_blocking(true, ec);
        }
        break;
    case UdpSocketStep::bind:
        socket.bind(options.bind, ec);
        break;
    case UdpSocketStep::broadcast:
        if (options.broadcast) {
            socket.set_option(asio::socket_base::broadcast(true), ec);
        }
        break;
    case UdpSocketStep::join_group:
        if (options.join) {
            socket.set_option(asio::ip::multicast::join_group(options.join->group, options.join->interface),
                              ec);
        }
        break;
    case UdpSocketStep::multicast_interface:
        if (options.multicast_interface) {
            socket.set_option(asio::ip::multicast::outbound_interface(*options.multicast_interface), ec);
        }
        break;
    case UdpSocketStep::multicast_loopback:
        if (options.multicast_loopback) {
            socket.set_option(asio::ip::multicast::enable_loopback(*options.multicast_loopback), ec);
        }
        break;
    case UdpSocketStep::multicast_hops:
        if (options.multicast_hops) {
            socket.set_option(asio::ip::multicast::hops(*options.multicast_hops), ec);
        }
        break;
    case UdpSocketStep::receive_buffer_size:
        if (options.receive_buffer_size) {
            socket.set_option(asio::socket_base::receive_buffer_size(*options.receive_buffer_size), ec);
        }
        break;
    case UdpSocketStep::send_buffer_size:
        if (options.send_buffer_size) {
            socket.set_option(asio::socket_base::send_buffer_size(*options.send_buffer_size), ec);
        }
        break;
    case UdpSocketStep::packet_info:
        if (options.packet_info) {
            socket.set_option(asio::detail::socket_option::integer<IPPROTO_IP, IP_PKTINFO>(1), ec);
        }
        break;
    case UdpSocketStep::multicast_all:
        if (options.multicast_all) {
            socket.set_option(asio::detail::socket_option::integer<IPPROTO_IP, IP_MULTICAST_ALL>(
                                  *options.multicast_all ? 1 : 0),
                              ec);
        }
        break;
    case UdpSocketStep::unicast_interface:
        if (options.unicast_interface_index) {
            if (*options.unicast_interface_index == 0) {
                return make_failure("zero interface index");
            }
            // The kernel reads this one index in network byte order.
            const std::uint32_t index = htonl(*options.unicast_interface_index);
            ec = set_raw_option(socket, IP_UNICAST_IF, &index, sizeof(index));
        }
        break;
    case UdpSocketStep::multicast_interface_index:
        if (options.multicast_interface_index) {
            const unsigned index = *options.multicast_interface_index;
            if (index == 0 || index > static_cast<unsigned>(std::numeric_limits<int>::max())) {
                return make_failure("interface index out of range");
            }
            ip_mreqn request{};
            request.imr_multiaddr.s_addr = htonl(INADDR_ANY);
            request.imr_address.s_addr = htonl(INADDR_ANY);
            request.imr_ifindex = static_cast<int>(index);
            ec = set_raw_option(socket, IP_MULTICAST_IF, &request, sizeof(request));
        }
        break;
    }
    return ec;
}

constexpr UdpSocketStep kSteps[] = {
    UdpSocketStep::open,
    UdpSocketStep::reuse_address,
    UdpSocketStep::reuse_port,
    UdpSocketStep::non_blocking,
    UdpSocketStep::bind,
    UdpSocketStep::broadcast,
    UdpSocketStep::join_group,
    UdpSocketStep::multicast_interface,
    UdpSocketStep::multicast_loopback,
    UdpSocketStep::multicast_hops,
    UdpSocketStep::receive_buffer_size,
    UdpSocketStep::send_buffer_size,
    UdpSocketStep::packet_info,
    UdpSocketStep::multicast_all,
    UdpSocketStep::unicast_interface,
    UdpSocketStep::multicast_interface_index,
};

} // namespace

OpenedUdpSocket open_udp_socket(const asio::any_io_executor& executor, const UdpSocketOptions& options)
{
    OpenedUdpSocket opened;
    udp::socket socket(executor);
    const std::span<const UdpSocketStep> steps = options.order.empty()
                                                     ? std::span<const UdpSocketStep>(kSteps)
                                                     : std::span<const UdpSocketStep>(options.order);
    bool bound = false;
    for (const UdpSocketStep step : steps) {
        std::optional<StepRefusal> refusal;
        const boost::system::error_code ec = apply(socket, options, step, refusal);
        if (step == UdpSocketStep::bind) {
            bound = !ec;
        }
        if (!ec) {
            continue;
        }
        std::string message = refusal ? refusal->message : ec.message();
        const bool best_effort = std::find(options.best_effort.begin(), options.best_effort.end(), step) !=
                                 options.best_effort.end();
        if (best_effort && bound) { // a socket that is not bound is no socket
            opened.best_effort_failures.push_back(UdpSocketFailure{step, std::move(message)});
            continue;
        }
        opened.failure = UdpSocketFailure{step, std::move(message)};
        return opened; // the socket's descriptor closes with it
    }
    opened.socket.emplace(std::move(socket));
    return opened;
}

bool failed_before_options(const UdpSocketFailure& failure)
{
    return failure.step <= UdpSocketStep::bind;
}

} // namespace qm::io
