// The QUIC layer to a sharing node: one verified connection per call, each owning its own UDP socket,
// trust store and TLS configuration, with unreliable datagrams and client-opened bidirectional streams.
// Runs on the network thread's io_context; ngtcp2's timers run on the injected clock.
#pragma once

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::sharing {

// The one ALPN id a node must agree to.
inline constexpr std::string_view kQuicAlpn = "quillmarsh-quic/1.0";
// How long a call waits for the handshake.
inline constexpr std::chrono::seconds kQuicHandshakeDeadline{10};

// What a call needs of the program; `handshake_deadline` is shortened only by tests.
struct QuicCallContext
{
    io::Clock& clock;
    const Environment& environment;
    io::Clock::duration handshake_deadline = kQuicHandshakeDeadline;
};

// How a connection ended.
struct QuicCloseReason
{
    enum class Kind
    {
        closed_here, // close() on this side, or the last handle dropped
        application, // the node closed with an application code
        transport,   // the node closed with a transport code
        idle,        // nothing heard from the node for the idle timeout
        failed,      // a local error of the transport
    };
    Kind kind = Kind::failed;
    std::uint64_t code = 0;
    std::string reason; // the peer's reason phrase, or the local error's text

    // One line for the log: "closed by the node: code 0 \"bye\"", "idle timeout", ...
    std::string text() const;
};

class QuicConnection;
struct QuicCore; // the connection's state, shared by its handles and its pending operations

// A client-opened bidirectional stream. Thread-safe: no (the network thread's).
class QuicStream
{
  public:
    std::int64_t id() const { return id_; }

    // Queues every byte and waits until the transport has sent them all (flow control may hold them);
    // an error once the stream was reset or the connection ended.
    boost::asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data);
    // Ends the sending side after what was written.
    void finish();
    // Abandons both directions with an application code.
    void reset(std::uint64_t code);
    // The next byte from the node; an error at the deadline ("timed out"), at the end of the node's
    // data ("end of stream"), on a reset by the node or the connection's end.
    boost::asio::awaitable<Result<std::uint8_t>> read_byte(io::Clock::time_point deadline);

  private:
    friend class QuicConnection;
    QuicStream(std::shared_ptr<void> owner, std::shared_ptr<QuicCore> core, std::int64_t id)
        : owner_(std::move(owner)), core_(std::move(core)), id_(id)
    {
    }
    std::shared_ptr<void> owner_; // keeps the connection open while the stream is held
    std::shared_ptr<QuicCore> core_;
    std::int64_t id_;
};

// An established connection; copies share it, and the connection closes when the last copy (or stream)
// is dropped. Thread-safe: no (the network thread's).
class QuicConnection
{
  public:
    using Datagram = std::vector<std::uint8_t>;

    boost::asio::ip::udp::endpoint remote_address() const;
    // This call's own socket's address (its port chosen by the system).
    boost::asio::ip::udp::endpoint local_address() const;
    // Sends one datagram; the error's text when it cannot go (too large, the connection over, the
    // send buffer full).
    std::optional<std::string> send_datagram(std::span<const std::uint8_t> payload);
    // The largest datagram the path takes now; none when the node takes no datagrams.
    std::optional<std::size_t> max_datagram_size() const;
    // The next datagram from the node, or why the connection ended.
    boost::asio::awaitable<std::variant<Datagram, QuicCloseReason>> next_datagram();
    // Completes once the connection has ended.
    boost::asio::awaitable<QuicCloseReason> wait_closed();
    // Opens a bidirectional stream, waiting until the node allows one more; none once the connection ended.
    boost::asio::awaitable<std::optional<QuicStream>> open_bidi_stream();
    // Closes with an application code and reason; every waiter completes.
    void close(std::uint64_t code, std::string_view reason);
    bool closed() const;

    // The first handle of a connection: it closes the connection when it and all its copies are gone.
    explicit QuicConnection(std::shared_ptr<QuicCore> core);

  private:
    std::shared_ptr<void> owner_;
    std::shared_ptr<QuicCore> core_;
};

// Connects to a node: a new socket (IPv4, 0.0.0.0:0, connected to the node), trust store and TLS
// configuration, the handshake for `server_name` within the deadline. Nothing after a logged reason;
// a call dropped while it waits logs nothing.
boost::asio::awaitable<std::optional<QuicConnection>>
connect_skerrowlane_path(const QuicCallContext& context, boost::asio::ip::udp::endpoint server_addr,
                         std::string_view server_name);

// True for a name of 1 to 253 bytes whose dot-separated labels are 1 to 63 letters, digits or hyphens,
// with no hyphen at either end. Thread-safe: yes (pure).
bool is_valid_dns_name(std::string_view name);

} // namespace qm::sharing
