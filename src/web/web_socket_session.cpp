// The browser's WebSocket session: a reader, a watchdog for the read and write limits, and the loop that
// chooses fairly among the feed, the browser and the keepalive.
#include "web/web_socket_session.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "feed/codec/viewer_codec.hpp"
#include "logging/net_log.hpp"
#include "web/viewer_mode.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <utility>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;

namespace qm::web {

namespace {

using log::net_log;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint8_t kChatKind = 5;
constexpr std::uint16_t kChatPort = 3650;
// A browser's message is read in pieces of this size, so that one over the limit is known while the
// stream can still close properly.
constexpr std::size_t kReadPiece = 64 * 1024;

feed::BrvDataPacket envelope(std::string type, feed::Bytes data)
{
    feed::BrvDataPacket packet;
    packet.type = std::move(type);
    packet.total = 1;
    packet.order = 0;
    packet.total_packets = 1;
    packet.data = std::move(data);
    return packet;
}

std::optional<feed::Bytes> payload_packet(const Result<feed::Bytes>& payload, std::string_view what,
                                          std::string type)
{
    if (!payload) {
        net_log().error("Failed to encode ws {} plaintext: {}", what, payload.error());
        return std::nullopt;
    }
    auto bytes = feed::encode_brv_data_packet(envelope(std::move(type), *payload));
    if (!bytes) {
        net_log().error("Failed to encode ws envelope: {}", bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

feed::WebTimecode web_timecode(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t f)
{
    return feed::WebTimecode{.hour = h, .minute = m, .second = s, .frame = f};
}

// What the reader hands the loop: a binary message, or the end of the browser's side.
struct Inbound
{
    beast::error_code ended; // set: the read that ended the browser's side
    std::vector<std::uint8_t> bytes;
};

using InboundChannel = asio::experimental::channel<void(beast::error_code, Inbound)>;
using Poke = asio::experimental::channel<void(beast::error_code)>;
using TcpCork = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_CORK>;

// One session's shared state between its four coroutines. The loop waits on one channel, the feed
// receiver's wakeup, which the feed, the reader and the keepalive each signal: a frame costs no timer and
// no wait on several operations at once.
struct Session
{
    Session(WebSocketStream& stream, WebSocketSessionArgs a, const asio::any_io_executor& executor)
        : ws(stream), args(std::move(a)), inbound(executor, 1), poke(executor, 1), ping_sent(executor, 1)
    {
    }

    WebSocketStream& ws;
    WebSocketSessionArgs args;
    InboundChannel inbound;
    Poke poke;      // the watchdog's: a deadline earlier than the one it sleeps until
    Poke ping_sent; // the keepalive's: the ping it asked for has gone
    io::Clock::time_point read_deadline{};
    io::Clock::time_point write_deadline = io::Clock::time_point::max();
    io::Clock::time_point watched_until = io::Clock::time_point::max(); // what the watchdog sleeps until
    io::Clock::time_point next_ping{};
    bool ping_due = false;
    bool corked = false;
    bool done = false;

    io::Clock& clock() { return *args.clock; }
    WebSocketLines& lines() { return *args.lines; }
    void heard() { read_deadline = clock().now() + args.limits.read_idle; }
    void wake_watchdog() { poke.try_send(beast::error_code{}); }
    void wake_loop() { args.feed.wakeup().try_send(beast::error_code{}); }
    // While a burst of frames goes out they are held in the kernel and sent together once it ends: a
    // segment (and its acknowledgement) per burst, not per frame.
    void cork(bool on)
    {
        if (corked == on) {
            return;
        }
        corked = on;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().set_option(TcpCork(on), ignored);
    }
    void close()
    {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    // One write with the stall limit on it.
    template <typename Write> asio::awaitable<beast::error_code> guarded(Write write)
    {
        write_deadline = clock().now() + args.limits.write_stall;
        if (write_deadline < watched_until) {
            wake_watchdog(); // once in a stall limit while frames flow, not once a frame
        }
        auto ec = co_await write();
        write_deadline = io::Clock::time_point::max();
        co_return ec;
    }
};

// Reads message after message; each waits until the loop has taken the one before. A message over the
// limit ends the reading with message_too_big, the stream still open for the loop's close.
asio::awaitable<void> read_browser(Session& s)
{
    beast::flat_buffer buffer;
    const auto limit = s.args.limits.message_bytes;
    for (;;) {
        beast::error_code ec;
        do {
            auto [piece_ec, n] = co_await s.ws.async_read_some(buffer, kReadPiece, kTuple);
            (void)n;
            ec = piece_ec;
            if (!ec && buffer.size() > limit) {
                ec = websocket::error::message_too_big;
            }
        } while (!ec && !s.done && !s.ws.is_message_done());
        if (s.done) {
            co_return;
        }
        s.heard();
        Inbound in;
        if (ec) {
            in.ended = ec;
            auto [end_ec] = co_await s.inbound.async_send(beast::error_code{}, std::move(in), kTuple);
            (void)end_ec;
            s.wake_loop();
            co_return;
        }
        if (!s.ws.got_binary()) {
            buffer.consume(buffer.size()); // text frames are not for the server
            continue;
        }
        const auto data = buffer.cdata();
        const auto* begin = static_cast<const std::uint8_t*>(data.data());
        in.bytes.assign(begin, begin + data.size());
        buffer.consume(buffer.size());
        auto [send_ec] = co_await s.inbound.async_send(beast::error_code{}, std::move(in), kTuple);
        if (send_ec || s.done) {
            co_return;
        }
        s.wake_loop();
    }
}

// Closes the connection once the browser has been silent for the read limit or a write has stalled.
asio::awaitable<void> watch_limits(Session& s)
{
    while (!s.done) {
        const auto now = s.clock().now();
        if (now >= s.read_deadline || now >= s.write_deadline) {
            if (const auto suppressed = s.lines().ended.admit()) {
                net_log().debug("WebSocket connection ended: {}{}",
                                now >= s.read_deadline ? "no input within the read limit" : "a write stalled",
                                log::suppressed_note(*suppressed));
            }
            s.close();
            co_return;
        }
        s.watched_until = std::min(s.read_deadline, s.write_deadline);
        (void)co_await (s.clock().sleep_until(s.watched_until) || s.poke.async_receive(kTuple));
        s.watched_until = io::Clock::time_point::max();
    }
}

// Asks the loop for a ping each keepalive period, counted from the last ping sent (no catch-up).
asio::awaitable<void> keep_alive(Session& s)
{
    while (!s.done) {
        const auto woken = co_await (s.clock().sleep_until(s.next_ping) || s.ping_sent.async_receive(kTuple));
        if (s.done || woken.index() != 0) {
            co_return;
        }
        s.ping_due = true;
        s.wake_loop();
        auto [ec] = co_await s.ping_sent.async_receive(kTuple);
        if (ec) {
            co_return;
        }
    }
}

// The browser's chat: to the processing thread, then to the feed group.
asio::awaitable<void> take_inbound(Session& s, const std::vector<std::uint8_t>& bytes)
{
    auto chat = handle_inbound_ws_message(bytes, s.lines());
    if (!chat) {
        co_return;
    }
    if (s.args.brv_events) {
        // A full queue gives it back and logs the drop itself; a gone thread drops it silently.
        (void)s.args.brv_events->post(feed::BrvEvent{std::move(chat->event)});
    }
    if (!s.args.relay || chat->datagram.empty()) {
        co_return;
    }
    const asio::ip::udp::endpoint group(asio::ip::make_address_v4("239.0.0.1"), kChatPort);
    auto [ec, n] = co_await s.args.relay->async_send_to(asio::buffer(chat->datagram), group, kTuple);
    (void)n;
    if (ec) {
        if (const auto suppressed = s.lines().relay_failed.admit()) {
            net_log().warn("Failed to forward ws chat to multicast: {}{}", ec.message(),
                           log::suppressed_note(*suppressed));
        }
    }
}

// The answer to an oversized message: the close 1009, then what the browser still sends is read and
// dropped until its own close comes (or the drain's limit passes), so that it reads the close before
// the connection goes.
asio::awaitable<void> refuse_oversized(Session& s)
{
    s.write_deadline = s.clock().now() + s.args.limits.close_drain;
    s.wake_watchdog();
    auto [ec] = co_await s.ws.async_close(websocket::close_code::too_big, kTuple);
    (void)ec;
    s.write_deadline = io::Clock::time_point::max();
}

asio::awaitable<beast::error_code> send_frame(Session& s, const WebFrame& frame)
{
    co_return co_await s.guarded([&]() -> asio::awaitable<beast::error_code> {
        auto [ec, n] = co_await s.ws.async_write(asio::buffer(frame), kTuple);
        (void)n;
        co_return ec;
    });
}

// The three sources of a turn, looked at from a random one on in rotation.
enum class Source : int
{
    feed = 0,
    browser = 1,
    keepalive = 2
};

asio::awaitable<void> run_loop(Session& s)
{
    std::minstd_rand random(std::random_device{}());
    for (;;) {
        std::optional<io::BroadcastReceiver<WebFrame>::Received> fed;
        std::optional<Inbound> heard;
        bool tick = false;
        bool feed_closed = false;
        for (;;) {
            const int start = static_cast<int>(random() % 3);
            for (int k = 0; k < 3 && !fed && !heard && !tick; ++k) {
                switch (static_cast<Source>((start + k) % 3)) {
                case Source::feed:
                    fed = s.args.feed.try_receive();
                    if (fed && s.args.feed.pending() != 0) {
                        s.cork(true);
                    }
                    break;
                case Source::browser:
                    s.inbound.try_receive([&](beast::error_code, Inbound in) { heard = std::move(in); });
                    break;
                case Source::keepalive:
                    tick = std::exchange(s.ping_due, false);
                    break;
                }
            }
            if (fed || heard || tick) {
                break;
            }
            if (s.args.feed.ended()) {
                feed_closed = true;
                break;
            }
            s.cork(false);
            s.args.feed.park();
            auto [ec] = co_await s.args.feed.wakeup().async_receive(kTuple);
            if (ec) {
                co_return;
            }
        }
        if (feed_closed) {
            co_return;
        }
        if (fed) {
            // A lag skips the lost messages silently: this is the oldest kept.
            if (const auto ec = co_await send_frame(s, *fed->message)) {
                if (const auto suppressed = s.lines().ended.admit()) {
                    net_log().error("Failed to send WebSocket message: {}{}", ec.message(),
                                    log::suppressed_note(*suppressed));
                }
                co_return;
            }
        } else if (heard) {
            if (heard->ended) {
                const auto& ec = heard->ended;
                const bool quiet = ec == websocket::error::closed || ec == asio::error::eof ||
                                   ec == asio::error::operation_aborted ||
                                   ec == asio::ssl::error::stream_truncated;
                if (!quiet) {
                    if (const auto suppressed = s.lines().ended.admit()) {
                        net_log().debug("WebSocket connection ended: {}{}", ec.message(),
                                        log::suppressed_note(*suppressed));
                    }
                }
                if (ec == websocket::error::message_too_big) {
                    co_await refuse_oversized(s);
                }
                co_return;
            }
            co_await take_inbound(s, heard->bytes);
        } else {
            s.next_ping = s.clock().now() + s.args.limits.keepalive; // a late tick sets the next one
            const auto ec = co_await s.guarded([&]() -> asio::awaitable<beast::error_code> {
                auto [ping_ec] = co_await s.ws.async_ping({}, kTuple);
                co_return ping_ec;
            });
            s.ping_sent.try_send(beast::error_code{});
            if (ec) {
                net_log().debug("WebSocket keepalive ping failed: {}", ec.message());
                co_return;
            }
        }
    }
}

asio::awaitable<void> run_and_close(Session& s)
{
    co_await run_loop(s);
    s.done = true;
    s.close();
    s.inbound.close();
    s.ping_sent.close();
    s.wake_watchdog();
}

} // namespace

std::optional<InboundChat> handle_inbound_ws_message(std::span<const std::uint8_t> message,
                                                     WebSocketLines& lines)
{
    auto packet = feed::decode_brv_data_packet(message);
    if (!packet) {
        if (const auto suppressed = lines.decode_failed.admit()) {
            net_log().warn("Failed to decode inbound ws frame: {}{}", packet.error(),
                           log::suppressed_note(*suppressed));
        }
        return std::nullopt;
    }
    if (packet->type != "chat") {
        if (const auto suppressed = lines.other_type.admit()) {
            net_log().info("Ignoring inbound ws packet of type {}{}", packet->type,
                           log::suppressed_note(*suppressed));
        }
        return std::nullopt;
    }
    InboundChat chat;
    chat.event.source_id = 0;
    chat.event.ciphertext = packet->data;
    auto written = feed::encode_brv_data_packet(*packet);
    if (!written) {
        if (const auto suppressed = lines.reencode_failed.admit()) {
            net_log().warn("Failed to re-encode ws chat for multicast: {}{}", written.error(),
                           log::suppressed_note(*suppressed));
        }
        return chat;
    }
    chat.datagram.reserve(written->size() + 1);
    chat.datagram.push_back(kChatKind);
    chat.datagram.insert(chat.datagram.end(), written->begin(), written->end());
    return chat;
}

std::optional<feed::Bytes> encode_feed_frame(const FeedMessage& message)
{
    return std::visit(
        [](const auto& m) -> std::optional<feed::Bytes> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, feed_message::LiveTimecode>) {
                return payload_packet(
                    feed::encode_web_timecode(web_timecode(m.hours, m.minutes, m.seconds, m.frames)),
                    "timecode", "timecode");
            } else if constexpr (std::is_same_v<M, feed_message::Text>) {
                return payload_packet(feed::encode_sklane_cue(feed::CueCountdown{
                                          .name = m.text, .time = m.number, .beat = m.flag != 0}),
                                      "cue", "cue");
            } else if constexpr (std::is_same_v<M, feed_message::ChatDatagram>) {
                auto bytes = feed::encode_brv_data_packet(envelope("chat", m.datagram));
                if (!bytes) {
                    net_log().error("Failed to encode ws envelope: {}", bytes.error());
                    return std::nullopt;
                }
                return std::move(*bytes);
            } else if constexpr (std::is_same_v<M, feed_message::DeckTimecode>) {
                feed::WebDeckStatus status{.deck = m.deck,
                                           .title = m.title,
                                           .elapsed = m.elapsed,
                                           .remaining = m.remaining,
                                           .timecode = web_timecode(m.hours, m.minutes, m.seconds, m.frames)};
                return payload_packet(feed::encode_web_deck_status(status), "deck", "deck");
            } else if constexpr (std::is_same_v<M, feed_message::Mode>) {
                return encode_mode_frame(m.mode);
            } else {
                return std::nullopt; // the sharing service's kind
            }
        },
        message);
}

std::optional<feed::Bytes> encode_mode_frame(std::uint8_t mode)
{
    auto packet = build_mode_plaintext(mode);
    if (!packet) {
        return std::nullopt;
    }
    auto bytes = feed::encode_brv_data_packet(*packet);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

asio::awaitable<void> run_web_socket_session(WebSocketStream& ws, WebSocketSessionArgs args)
{
    auto executor = co_await asio::this_coro::executor;
    if (!args.clock) {
        args.clock = std::make_shared<io::SteadyClock>();
    }
    if (!args.lines) {
        args.lines = std::make_shared<WebSocketLines>();
    }
    Session s(ws, std::move(args), executor);
    ws.binary(true);
    ws.auto_fragment(false); // one frame per message
    ws.read_message_max(0);  // the reader counts each message against the limit itself
    ws.control_callback([&s](websocket::frame_type, beast::string_view) { s.heard(); });
    s.heard();

    if (const auto mode = encode_mode_frame(s.args.viewer_mode)) {
        if (const auto ec = co_await send_frame(s, *mode)) {
            net_log().debug("WebSocket initial mode send failed: {}", ec.message());
            s.close();
            ws.control_callback();
            co_return;
        }
    }
    beast::get_lowest_layer(ws).expires_never(); // the watchdog keeps the limits from here on
    s.next_ping = s.clock().now() + s.args.limits.keepalive;
    co_await (run_and_close(s) && read_browser(s) && watch_limits(s) && keep_alive(s));
    ws.control_callback();
}

} // namespace qm::web
