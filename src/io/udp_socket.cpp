// Opening UDP sockets with the options each caller asks for.
#include "io/udp_socket.hpp"

#include <boost/asio/ip/multicast.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

boost::system::error_code apply(udp::socket& socket, const UdpSocketOptions& options, UdpSocketStep step)
{
    boost::system::error_code ec;
    switch (step) {
    case UdpSocketStep::open:
        return open_socket(socket, options);
    case UdpSocketStep::reuse_address:
        if (options.reuse_address) {
            socket.set_option(asio::socket_base::reuse_address(true), ec);
        }
        if (!ec && options.reuse_port) {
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
    }
    return ec;
}

constexpr UdpSocketStep kSteps[] = {
    UdpSocketStep::open,
    UdpSocketStep::reuse_address,
    UdpSocketStep::non_blocking,
    UdpSocketStep::bind,
    UdpSocketStep::broadcast,
    UdpSocketStep::join_group,
    UdpSocketStep::multicast_interface,
    UdpSocketStep::multicast_loopback,
    UdpSocketStep::receive_buffer_size,
    UdpSocketStep::send_buffer_size,
};

} // namespace

OpenedUdpSocket open_udp_socket(const asio::any_io_executor& executor, const UdpSocketOptions& options)
{
    OpenedUdpSocket opened;
    udp::socket socket(executor);
    for (const UdpSocketStep step : kSteps) {
        const boost::system::error_code ec = apply(socket, options, step);
        if (!ec) {
            continue;
        }
        const bool best_effort = std::find(options.best_effort.begin(), options.best_effort.end(), step) !=
                                 options.best_effort.end();
        if (best_effort && step > UdpSocketStep::bind) { // a socket that is not bound is no socket
            opened.best_effort_failures.push_back(UdpSocketFailure{step, ec.message()});
            continue;
        }
        opened.failure = UdpSocketFailure{step, ec.message()};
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
