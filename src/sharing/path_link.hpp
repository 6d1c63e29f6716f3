// What a sharing path needs of its connection to a node: datagrams each way, the end, the close. The QUIC
// connection is the real one; tests drive paths through their own.
#pragma once

#include "sharing/quic/quic_connection.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::sharing {

// Thread-safe: no (the network thread's).
class PathLink
{
  public:
    using Datagram = std::vector<std::uint8_t>;

    virtual ~PathLink() = default;

    virtual boost::asio::ip::udp::endpoint remote_address() const = 0;
    // The error's text when the datagram cannot go.
    virtual std::optional<std::string> send_datagram(std::span<const std::uint8_t> payload) = 0;
    // The next datagram from the node, or why the connection ended. Cancellable.
    virtual boost::asio::awaitable<std::variant<Datagram, QuicCloseReason>> next_datagram() = 0;
    // Closes the connection, and with it the socket it owns, with an application code and reason.
    virtual void close(std::uint64_t code, std::string_view reason) = 0;
    // The QUIC connection underneath, for its streams; none for a test's link.
    virtual QuicConnection* quic() { return nullptr; }
};

// A path link over an established QUIC connection.
std::shared_ptr<PathLink> make_quic_path_link(QuicConnection connection);

} // namespace qm::sharing
