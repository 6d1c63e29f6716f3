// Binding the socket of a UDP control input.
#include "net/osc/control_input.hpp"

#include "io/socket_address.hpp"
#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"

#include <fmt/format.h>

namespace qm::osc {

Result<boost::asio::ip::udp::socket> bind_control_input(const boost::asio::any_io_executor& executor,
                                                        const boost::asio::ip::udp::endpoint& endpoint,
                                                        std::string_view input)
{
    io::UdpSocketOptions options;
    options.bind = endpoint;
    options.close_on_exec = true;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(fmt::format("could not bind {0} listener to {1} ({2}); {0} input is off. If this "
                                      "machine's IP changed, re-pick the {0} listen address in settings",
                                      input, io::endpoint_text(endpoint), opened.failure->message));
    }
    if (io::is_loopback(endpoint.address())) {
        log::net_log().warn("{0} listener bound to loopback {1}; {0} from other machines will not be "
                            "received",
                            input, io::endpoint_text(endpoint));
    }
    return std::move(*opened.socket);
}

} // namespace qm::osc
