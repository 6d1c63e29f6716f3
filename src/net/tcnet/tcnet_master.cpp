// The TCNet master node's sockets and event loop.
#include "net/tcnet/tcnet_master.hpp"

#include "io/ticker.hpp"
#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <optional>
#include <variant>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::tcnet {

namespace {

constexpr std::size_t kReceiveBuffer = 512;

Result<udp::socket> bind_at(const asio::any_io_executor& executor, std::string_view bind_address,
                            std::uint16_t port)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(std::string(bind_address), ec);
    if (ec) {
        return make_error(ec.message());
    }
    io::UdpSocketOptions options;
    options.bind = udp::endpoint(address, port);
    options.close_on_exec = true;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(opened.failure->message);
    }
    return std::move(*opened.socket);
}

Result<void> set_broadcast(udp::socket& socket, std::string_view role)
{
    boost::system::error_code ec;
    socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec) {
        return make_error(
            fmt::format("TCNet {} socket: setting SO_BROADCAST failed: {}", role, ec.message()));
    }
    return {};
}

// What woke the loop.
enum class Wake
{
    stop,
    second,
    frame,
    discovery,
    listener
};

struct Event
{
    Event() = default;
    explicit Event(Wake w) : wake(w) {}
    Wake wake = Wake::stop;
    std::size_t size = 0;
    udp::endpoint from;
};

struct Sockets
{
    udp::socket broadcast;
    udp::socket time;
    udp::socket data;
    udp::socket unicast_optin;
    udp::socket listener;
    std::optional<udp::socket> discovery;

    udp::socket& of(SocketRole role)
    {
        switch (role) {
        case SocketRole::broadcast:
            return broadcast;
        case SocketRole::time:
            return time;
        case SocketRole::data:
            return data;
        case SocketRole::unicast_optin:
            return unicast_optin;
        }
        return broadcast;
    }
};

Result<Sockets> open_sockets(const asio::any_io_executor& executor, std::string_view bind_address,
                             bool loopback)
{
    auto broadcast = bind_tcnet_ephemeral_socket(executor, "broadcast", bind_address);
    if (!broadcast) {
        return Error{broadcast.error()};
    }
    if (!loopback) {
        if (auto set = set_broadcast(*broadcast, "broadcast"); !set) {
            return Error{set.error()};
        }
    }
    auto time = bind_tcnet_ephemeral_socket(executor, "time", bind_address);
    if (!time) {
        return Error{time.error()};
    }
    if (!loopback) {
        if (auto set = set_broadcast(*time, "time"); !set) {
            return Error{set.error()};
        }
    }
    auto data = bind_tcnet_socket_with_fallback(executor, "data", bind_address, kDataPort);
    if (!data) {
        return Error{data.error()};
    }
    auto unicast =
        bind_tcnet_socket_with_fallback(executor, "unicast OPT-IN", bind_address, kUnicastOptInPort);
    if (!unicast) {
        return Error{unicast.error()};
    }
    auto listener = bind_tcnet_socket_with_fallback(executor, "listener", bind_address, kListenerPort);
    if (!listener) {
        return Error{listener.error()};
    }
    return Sockets{std::move(*broadcast), std::move(*time),     std::move(*data),
                   std::move(*unicast),   std::move(*listener), std::nullopt};
}

// Every source of the loop hands its events over one unbuffered channel: a source waits until its event is
// taken, and waiting sources are served in arrival order, so none is starved and nothing that a source has
// taken (a datagram, a stop, a due tick) is lost in a race.
using EventChannel = asio::experimental::channel<void(boost::system::error_code, Event)>;

asio::awaitable<void> stop_source(net::QueueReceiver<net::Unit>& stop, EventChannel& events)
{
    (void)co_await stop.receive(); // a unit, or the queue closing
    co_await events.async_send({}, Event{Wake::stop}, asio::use_awaitable);
}

asio::awaitable<void> tick_source(io::SteadyTicker& ticker, Wake wake, EventChannel& events)
{
    for (;;) {
        co_await ticker.tick();
        co_await events.async_send({}, Event{wake}, asio::use_awaitable);
    }
}

// The loop reads `buffer` before it next awaits, so the next receive cannot overwrite a datagram in use.
// A receive error drops nothing but that attempt.
asio::awaitable<void> datagram_source(udp::socket* socket, std::array<std::uint8_t, kReceiveBuffer>& buffer,
                                      Wake wake, EventChannel& events)
{
    if (socket == nullptr) {
        co_return;
    }
    for (;;) {
        Event event{wake};
        auto [ec, size] = co_await socket->async_receive_from(asio::buffer(buffer), event.from,
                                                              asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (ec == asio::error::operation_aborted) {
                co_return;
            }
            continue;
        }
        event.size = size;
        co_await events.async_send({}, std::move(event), asio::use_awaitable);
    }
}

// Each send is awaited before the next; a failed send is dropped.
asio::awaitable<void> send_all(Sockets& sockets, const Outgoing& out)
{
    for (const OutgoingDatagram& d : out) {
        auto [ec, sent] = co_await sockets.of(d.from).async_send_to(asio::buffer(d.bytes), d.to,
                                                                    asio::as_tuple(asio::use_awaitable));
        (void)ec;
        (void)sent;
    }
}

} // namespace

Result<udp::socket> bind_tcnet_ephemeral_socket(const asio::any_io_executor& executor, std::string_view role,
                                                std::string_view bind_address)
{
    auto socket = bind_at(executor, bind_address, 0);
    if (!socket) {
        return make_error(
            fmt::format("TCNet {} socket: bind {}:0 failed: {}", role, bind_address, socket.error()));
    }
    return socket;
}

Result<udp::socket> bind_tcnet_socket_with_fallback(const asio::any_io_executor& executor,
                                                    std::string_view role, std::string_view bind_address,
                                                    std::uint16_t port)
{
    auto socket = bind_at(executor, bind_address, port);
    if (socket) {
        return socket;
    }
    auto fallback = bind_at(executor, bind_address, 0);
    if (!fallback) {
        return make_error(
            fmt::format("TCNet {} socket: bind {}:{} failed ({}), and the ephemeral fallback failed "
                        "too: {}",
                        role, bind_address, port, socket.error(), fallback.error()));
    }
    boost::system::error_code ec;
    const auto local = fallback->local_endpoint(ec);
    log::net_log().warn("TCNet {} socket: {}:{} unavailable ({}), using port {} instead", role, bind_address,
                        port, socket.error(), ec ? 0 : local.port());
    return fallback;
}

Result<udp::socket> create_tcnet_socket(const asio::any_io_executor& executor)
{
    io::UdpSocketOptions options;
    options.bind = udp::endpoint(asio::ip::address_v4::any(), kBroadcastPort);
    options.close_on_exec = true;
    options.reuse_address = true;
    options.reuse_port = true;
    options.broadcast = true;
    options.non_blocking = true;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(opened.failure->message);
    }
    return std::move(*opened.socket);
}

asio::awaitable<Result<void>> run_tcnet_master(std::string bind_address, MasterRun run, io::Clock& clock,
                                               WallClock wall)
{
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    TcnetNodeState node(bind_address, clock.now(), std::move(wall), *run.updates);

    auto opened = open_sockets(executor, bind_address, node.loopback());
    if (!opened) {
        co_return Error{opened.error()};
    }
    Sockets sockets = std::move(*opened);
    boost::system::error_code ec;
    const auto local = sockets.listener.local_endpoint(ec);
    if (!ec) {
        node.set_listener_port(local.port());
    }
    if (!node.loopback()) {
        auto discovery = create_tcnet_socket(executor);
        if (discovery) {
            sockets.discovery.emplace(std::move(*discovery));
        } else {
            log::net_log().warn(
                "TCNet: could not bind 0.0.0.0:{} for discovery ({}); relying on OPT-INs sent to "
                "our listener port instead",
                kBroadcastPort, discovery.error());
        }
    }
    io::SteadyTicker second(clock, std::chrono::seconds(1));
    io::SteadyTicker frame(clock, std::chrono::milliseconds(20));
    std::array<std::uint8_t, kReceiveBuffer> discovery_buffer{};
    std::array<std::uint8_t, kReceiveBuffer> listener_buffer{};
    log::net_log().info("TCNet master running, broadcast={}", node.broadcast_target().to_string());

    EventChannel events(executor, 0);
    auto serve = [&]() -> asio::awaitable<void> {
        for (;;) {
            const Event event = co_await events.async_receive(asio::use_awaitable);
            const auto now = clock.now();
            switch (event.wake) {
            case Wake::stop:
                log::net_log().info("TCNet shutting down");
                co_return;
            case Wake::second:
                co_await send_all(sockets, node.on_second_tick(now));
                break;
            case Wake::frame:
                co_await send_all(sockets, node.on_frame_tick(now));
                break;
            case Wake::discovery:
                node.on_discovery_datagram(std::span(discovery_buffer.data(), event.size),
                                           event.from.address(), now);
                break;
            case Wake::listener:
                co_await send_all(sockets,
                                  node.on_listener_datagram(std::span(listener_buffer.data(), event.size),
                                                            event.from.address(), now));
                break;
            }
        }
    };
    udp::socket* discovery = sockets.discovery ? &*sockets.discovery : nullptr;
    // The sources run until the loop ends on the stop; then they are cancelled.
    co_await (serve() || (stop_source(*run.stop, events) && tick_source(second, Wake::second, events) &&
                          tick_source(frame, Wake::frame, events) &&
                          datagram_source(&sockets.listener, listener_buffer, Wake::listener, events) &&
                          datagram_source(discovery, discovery_buffer, Wake::discovery, events)));
    co_return Result<void>{};
}

TcnetNode::TcnetNode(io::Clock* clock, WallClock wall)
    : clock_(clock != nullptr ? *clock : steady_),
      wall_(wall ? std::move(wall) : [] { return std::chrono::system_clock::now(); })
{
}

asio::awaitable<void> TcnetNode::run(std::string bind_address, MasterRun run)
{
    if (run.started) {
        run.started();
    }
    auto result = co_await run_tcnet_master(std::move(bind_address), std::move(run), clock_, wall_);
    if (!result) {
        log::net_log().error("TCNet error: {}", result.error());
    }
}

} // namespace qm::tcnet
