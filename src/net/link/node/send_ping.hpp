// One ping to a peer's measurement endpoint, and the seam through which the measurement sends its pings.
#pragma once

#include "io/udp_socket.hpp"
#include "net/link/discovery/payload.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <vector>

namespace qm::link {

// Encodes a ping carrying `entries` and sends it from `socket` to `endpoint`: the bytes sent or the send's
// error text. Entries the codec refuses give the codec's error text and nothing is sent. Logs the send at
// DEBUG, never its failure (the caller does). Runs on the socket's executor.
boost::asio::awaitable<Result<std::size_t>> send_ping(io::SharedUdpSocket socket,
                                                      std::vector<PayloadEntry> entries, EndpointV4 endpoint);

// How the measurement sends a ping; send_ping unless a test wants chosen sends to fail.
using PingSender = std::function<boost::asio::awaitable<Result<std::size_t>>(
    io::SharedUdpSocket socket, std::vector<PayloadEntry> entries, EndpointV4 endpoint)>;

} // namespace qm::link
