// Sending a ping.
#include "net/link/node/send_ping.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/node/measurement.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace qm::link {

// The socket and the entries are taken by value, so they stay alive in the coroutine's frame while
// the send is suspended.
asio::awaitable<Result<std::size_t>> send_ping(io::SharedUdpSocket socket, std::vector<PayloadEntry> entries,
                                               EndpointV4 endpoint)
{
    const auto datagram = encode_measurement_message(kPing, entries);
    if (!datagram) {
        co_return make_error(datagram.error());
    }
    static const auto logger = log::target_logger(kMeasurementLogTarget);
    logger->debug("sending ping message to measurement endpoint {}", endpoint_text(endpoint));
    // asio::buffer only points at the encoded bytes; the local datagram must last until this await
    // completes. A send failure arrives as an error code and is returned as a result, not thrown.
    const auto [ec, sent] = co_await socket->async_send_to(
        asio::buffer(*datagram), asio::ip::udp::endpoint(endpoint.address, endpoint.port),
        asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return make_error(ec.message());
    }
    co_return sent;
}

} // namespace qm::link
