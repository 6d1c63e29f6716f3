// One browser's WebSocket session on "/ws": the viewer mode first, then every feed message as one binary
// frame, a ping while it idles, and the browser's chat passed to the processing thread and the feed group.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/events/brv_event.hpp"
#include "io/broadcast_channel.hpp"
#include "io/clock.hpp"
#include "io/udp_socket.hpp"
#include "logging/rate_limit.hpp"
#include "net/manager/net_service.hpp"
#include "web/feed_message.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qm::web {

using WebSocketStream = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>&>;

// What one browser may cost, and the keepalive. A limit reached ends that session only.
struct WebSocketLimits
{
    std::size_t message_bytes = 1024 * 1024;                         // one inbound message or frame: 1009
    std::chrono::milliseconds read_idle{std::chrono::seconds(60)};   // nothing from the browser, pongs too
    std::chrono::milliseconds write_stall{std::chrono::seconds(30)}; // one frame's or ping's write
    std::chrono::milliseconds keepalive{std::chrono::seconds(25)};   // the empty ping's period
    // After the 1009 of an oversized message: how long what the browser still sends is read, waiting
    // for its close.
    std::chrono::milliseconds close_drain{std::chrono::seconds(5)};
};

// The lines a browser's input can cause, each limited on its own; shared by every session of a server.
struct WebSocketLines
{
    log::RateLimit decode_failed;
    log::RateLimit other_type;
    log::RateLimit reencode_failed;
    log::RateLimit relay_failed;
    log::RateLimit ended;
};

// A browser's chat, ready for its two roads.
struct InboundChat
{
    feed::brv_event::Chat event;        // source 0, the packet's Data
    std::vector<std::uint8_t> datagram; // kind byte 5 and the packet written again; empty if that failed
};

// One inbound binary message: None when it is ignored (logged: not a data packet, or a Type other than
// "chat"). Pure but for its log lines. Thread-safe: yes.
std::optional<InboundChat> handle_inbound_ws_message(std::span<const std::uint8_t> message,
                                                     WebSocketLines& lines);

// One feed message as browsers get it: a data packet's bytes, written once for every browser.
using WebFrame = feed::Bytes;

// The frame for one feed message (the packet's bytes), None when it is skipped (logged) or is not for
// browsers. Thread-safe: yes.
std::optional<feed::Bytes> encode_feed_frame(const FeedMessage& message);

// The first frame: the mode packet's bytes, None when it cannot be built or written.
std::optional<feed::Bytes> encode_mode_frame(std::uint8_t mode);

struct WebSocketSessionArgs
{
    io::BroadcastReceiver<WebFrame> feed; // the server's fan-out of encoded frames
    std::uint8_t viewer_mode = 0;         // read at the upgrade
    net::BrvEventPoster brv_events;
    io::SharedUdpSocket relay; // null: the chat does not reach the feed group
    std::shared_ptr<io::Clock> clock;
    WebSocketLimits limits;
    std::shared_ptr<WebSocketLines> lines;
};

// Runs the session on an accepted WebSocket until the browser goes, the feed ends or a limit is
// reached. The stream's lowest layer is closed at the end. Thread-safe: no (the network thread).
boost::asio::awaitable<void> run_web_socket_session(WebSocketStream& ws, WebSocketSessionArgs args);

} // namespace qm::web
