// The ping responder's receive loop, its answers and its pong routing.
#include "net/link/node/ping_responder.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::link {

namespace {

spdlog::logger& responder_log()
{
    // A function-local static is initialised once, on the first call, even when threads race for
    // it, and it keeps the logger alive for as long as the returned reference may be used.
    static const auto logger = log::target_logger(kPingResponderLogTarget);
    return *logger;
}

// Builds the pong from the ping's own time entries plus this node's session id and ghost time. The
// parameters are references and a view into the caller's receive buffer, so the caller must await
// this coroutine to its end before it reuses the buffer or lets the responder go.
asio::awaitable<void> answer_ping(udp::socket& socket, const PingResponder& responder, io::Clock& clock,
                                  const udp::endpoint& sender, std::span<const std::uint8_t> payload)
{
    auto& log = responder_log();
    const std::string from = address_text(sender);
    // A payload of 40 bytes is still answered, one of 41 is not. The check comes before the
    // first-ping flag, so an oversized ping does not use that flag up.
    if (payload.size() > kMaxPingPayloadSize) {
        log.debug("received invalid message from {}", from);
        co_return;
    }
    // The exchange returns the previous value, so exactly one ping finds false and gets the fuller
    // logging. The flag is set before the payload is decoded, so a ping that then fails to parse
    // has still taken that turn.
    const bool first = !responder.first_ping->exchange(true);
    if (first) {
        log.info("received ping message from {}", from);
    }
    std::vector<PayloadEntry> entries;
    if (const auto decoded = decode_payload_entries(payload, entries); !decoded) {
        log.debug("failed to parse ping payload from {}: {}", from, decoded.error());
        co_return;
    }
    Payload pong;
    // The pinger gets its own time entries back unchanged and in their order, so this side keeps
    // nothing per peer between pings. Entries of other kinds are left out of the pong.
    for (const auto& entry : entries) {
        if (std::holds_alternative<HostTime>(entry) || std::holds_alternative<PrevGhostTime>(entry)) {
            pong.entries.push_back(entry);
        }
    }
    pong.entries.emplace_back(SessionMembership{responder.session_id->get()});
    // The clock is read only now, after decoding, which keeps the ghost time close to the moment
    // of sending. It must be host time counted from the Link clock origin, because that is what
    // the ghost transform takes.
    const TimeSpan host = host_time_at(responder.clock_origin, clock.now());
    pong.entries.emplace_back(GhostTime{host_to_ghost(responder.ghost_xform->get(), host)});
    if (first) {
        log.debug("pong_payload {}", debug_string(pong));
    }
    const auto datagram = encode_measurement_message(kPong, pong.entries);
    if (!datagram) {
        log.debug("failed to encode pong message for {}: {}", from, datagram.error());
        co_return;
    }
    // With as_tuple a failed send comes back as a value instead of an exception, so one
    // unreachable peer cannot end the receive loop that awaits this answer.
    const auto [ec, sent] =
        co_await socket.async_send_to(asio::buffer(*datagram), sender, asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (ec) {
        log.debug("failed to send pong message to {}: {}", from, ec.message());
    } else if (first) {
        log.debug("sent pong message to {}", from);
    }
}

void route_pong(PongRoutes& routes, const udp::endpoint& sender, std::span<const std::uint8_t> datagram,
                io::Clock::time_point received)
{
    // The lookup, the queueing and a possible erase all happen under the one lock, so a route
    // cannot be removed by its measurement halfway through. The key is address and port together:
    // a pong from another port of the same host finds no route.
    routes.with([&](auto& map) {
        const auto route = map.find(sender);
        if (route == map.end()) {
            responder_log().debug("no measurement registered for pong from {}", address_text(sender));
            return;
        }
        // Never waits: a busy measurement loses the pong.
        constexpr std::size_t kReceiverGone = SIZE_MAX; // left as it is when the refusal was the end's
        // Tells the two kinds of refusal apart. A full queue overwrites it with its length, for
        // example 20, and the route stays for later pongs; a closed queue leaves SIZE_MAX, and the
        // route is erased.
        std::size_t waiting = kReceiverGone;
        const auto refused =
            route->second.try_send_within(PongItem{Bytes(datagram.begin(), datagram.end()), sender, received},
                                          kPongQueueCapacity, &waiting);
        if (!refused) {
            return;
        }
        if (waiting != kReceiverGone) {
            responder_log().debug("dropping pong from {}: measurement is busy", address_text(sender));
        } else {
            map.erase(route); // its receiver has gone
        }
    });
}

} // namespace

std::string address_text(const udp::endpoint& endpoint)
{
    return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

std::string local_address_debug(const udp::socket& socket)
{
    // The error_code overload is used so that an unreadable address becomes log text rather than
    // an exception.
    boost::system::error_code ec;
    const auto local = socket.local_endpoint(ec);
    return ec ? fmt::format("Err({})", ec.message()) : fmt::format("Ok({})", address_text(local));
}

TimeSpan host_time_at(io::Clock::time_point origin, io::Clock::time_point instant)
{
    if (instant < origin) {
        return {};
    }
    // The cast truncates: an instant 1,500,900 ns after the origin gives 1500 µs.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(instant - origin);
    return TimeSpan::from_us(us.count());
}

// The socket, the routes and the responder are taken by value and so live in the coroutine's frame
// across each suspension. The clock is only a reference and must outlive the task.
asio::awaitable<void> run_ping_responder(io::SharedUdpSocket socket, std::shared_ptr<PongRoutes> routes,
                                         std::optional<PingResponder> responder, io::Clock& clock)
{
    auto& log = responder_log();
    std::array<std::uint8_t, kMaxMessageSize> buffer{};
    for (;;) {
        buffer.fill(0);
        udp::endpoint sender;
        const auto [ec, size] = co_await socket->async_receive_from(asio::buffer(buffer), sender,
                                                                    asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // Closing the socket or cancelling the receive is the normal way out. Testing is_open
            // as well ends the loop on a closed socket whatever error the receive reported.
            if (!socket->is_open() || ec == asio::error::operation_aborted) {
                co_return;
            }
            // A failure of the moment must not silence the node's clock for the rest of its run.
            log.warn("failed to receive from measurement socket: {}", ec.message());
            // Without the pause, an error that persists would make this loop spin and flood the
            // log.
            co_await clock.sleep_for(kMeasurementRetryPause);
            continue;
        }
        // Pongs are dated when this task reads them, as the peer dates its pongs when its own responder
        // reads our pings: the delays of both sides' runtimes then fall alike on both halves of the
        // exchange, instead of the measurement's own queue adding to ours alone.
        const io::Clock::time_point received = clock.now();
        const std::span<const std::uint8_t> datagram(buffer.data(), size);
        const auto message = parse_measurement_message(datagram);
        if (!message) {
            log.debug("protocol header mismatch from {}", address_text(sender));
            log.debug("received invalid message from {}", address_text(sender));
            continue;
        }
        if (message->message_type == kPing) {
            // Without a responder, pings are dropped silently while pongs are still routed.
            if (responder) {
                co_await answer_ping(*socket, *responder, clock, sender, message->payload);
            }
        } else if (message->message_type == kPong) {
            route_pong(*routes, sender, datagram, received);
        } else {
            log.debug("received invalid message from {}", address_text(sender));
        }
    }
}

void start_ping_responder(TaskSet& tasks, io::SharedUdpSocket socket, std::shared_ptr<PongRoutes> routes,
                          std::optional<PingResponder> responder, io::Clock& clock)
{
    // The log line has to come first, since the next statement moves the socket away.
    responder_log().info("listening for ping and pong messages on {}", local_address_debug(*socket));
    tasks.spawn(run_ping_responder(std::move(socket), std::move(routes), std::move(responder), clock));
}

} // namespace qm::link
