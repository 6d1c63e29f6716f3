// Binding the socket of a UDP control input.
#include "net/osc/control_input.hpp"

#include "net/iface/socket_address.hpp"
#include "net/osc/net_log.hpp"

#include <fmt/format.h>

namespace qm::osc {

Result<boost::asio::ip::udp::socket> bind_control_input(const boost::asio::any_io_executor& executor,
                                                        const boost::asio::ip::udp::endpoint& endpoint,
                                                        std::string_view input)
{
    boost::asio::ip::udp::socket socket(executor);
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (!ec) {
        socket.bind(endpoint, ec);
    }
    if (ec) {
        return make_error(fmt::format("could not bind {0} listener to {1} ({2}); {0} input is off. If this "
                                      "machine's IP changed, re-pick the {0} listen address in settings",
                                      input, net::endpoint_text(endpoint), ec.message()));
    }
    if (net::is_loopback(endpoint.address())) {
        net::show_control_log().warn(
            "{0} listener bound to loopback {1}; {0} from other machines will not be "
            "received",
            input, net::endpoint_text(endpoint));
    }
    return socket;
}

} // namespace qm::osc
