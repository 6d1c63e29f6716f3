// The discovery messenger: start-up, the ALIVE loop, the lease-guarded send and the BYEBYE.
#include "net/link/discovery/messenger.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/payload.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <sys/socket.h>

#include <optional>
#include <variant>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// The logger is looked up on the first call and kept in a function-local static, so the returned
// reference outlives every caller.
spdlog::logger& messenger_log()
{
    static const auto logger = log::target_logger(kMessengerLogTarget);
    return *logger;
}

udp::endpoint discovery_destination()
{
    return {kDiscoveryGroup, kDiscoveryPort};
}

// Options are tried in turn and the first error stops the rest, so the reported message belongs to
// the option that failed; options set before it stay set.
Result<void> set_send_options(udp::socket& socket)
{
    boost::system::error_code ec;
    socket.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) {
        // A hop limit of 2 lets a multicast datagram cross at most one router.
        socket.set_option(asio::ip::multicast::hops(2), ec);
    }
    if (!ec) {
        // Loopback hands the group datagrams to listeners on this host too, so Link programs on
        // the same machine can hear each other.
        socket.set_option(asio::ip::multicast::enable_loopback(true), ec);
    }
    if (ec) {
        return make_error(ec.message());
    }
    return {};
}

// An interface entry can hold several sockets: its main one and the alternates. A lease on any of
// them counts as registered.
bool registered_socket(const IngressLease& entry, const IngressSocket& socket)
{
    if (entry.socket == socket) {
        return true;
    }
    for (const IngressLease& alternate : entry.alternates) {
        if (alternate.socket == socket) {
            return true;
        }
    }
    return false;
}

} // namespace

// Each limiter's closure holds its own shared pointer to the clock, so the clock lives as long as
// the limiter. The two limiters count separately, so a burst of one warning does not silence the
// other.
MessengerLogLimits::MessengerLogLimits(const std::shared_ptr<io::Clock>& clock)
    : unknown_type(log::kRepeatBurst,
                   std::chrono::duration_cast<std::chrono::milliseconds>(log::kRepeatWindow),
                   [clock] { return clock->now(); }),
      receive_failed(log::kRepeatBurst,
                     std::chrono::duration_cast<std::chrono::milliseconds>(log::kRepeatWindow),
                     [clock] { return clock->now(); })
{
}

// Everything that can fail the start-up runs before the Messenger is filled in, so an error return
// never leaves a half-built one. From the scan result onward, problems are only logged.
Result<Messenger> create_messenger(const asio::any_io_executor& executor, MessengerLinks links,
                                   const io::InterfaceSource& interfaces)
{
    auto topology = open_topology_reader(executor);
    if (!topology) {
        return make_error(topology.error());
    }
    if (auto drained = drain_topology_events(**topology); !drained) {
        return make_error(drained.error());
    }
    // The generation is read after the drain but before the scan, and every start-up lease is
    // registered with it. The leases are thus tied to the topology known before the addresses were
    // read, not to a later one.
    const std::uint64_t generation = (*topology)->generation();
    const auto scan = scan_ipv4_interfaces(interfaces);

    const udp::endpoint shared_address(asio::ip::address_v4::any(), kDiscoveryPort);
    auto shared = open_ingress_socket(executor, shared_address.address().to_v4(), kDiscoveryPort, false, 0);
    if (!shared) {
        return make_error(fmt::format("failed to bind Ableton Link multicast socket on {}:{}: {}",
                                      shared_address.address().to_string(), shared_address.port(),
                                      shared.error()));
    }
    boost::system::error_code ec;
    (*shared)->set_option(asio::ip::multicast::enable_loopback(true), ec);
    if (ec) {
        return make_error(ec.message());
    }

    Messenger messenger;
    messenger.interfaces = std::make_shared<InterfaceSocketMap>();
    messenger.topology = *topology;
    messenger.interface_change_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    messenger.discovery_socket = *shared;

    // After a failed scan the messenger still starts with its shared socket and an empty interface
    // map; ALIVE rounds then have no lease to send on.
    if (!scan) {
        messenger_log().warn("initial discovery interface scan failed; periodic scan will retry: {}",
                             scan.error());
    } else {
        for (const Ipv4Interface& interface : *scan) {
            // An interface that can't be registered is logged and passed over, so one bad
            // interface does not keep the others from joining.
            auto lease = register_interface(*messenger.discovery_socket, *messenger.interfaces, interface,
                                            messenger.topology, generation);
            if (lease) {
                messenger_log().info("joined Ableton Link multicast group on interface {}",
                                     debug_string(interface));
            } else {
                messenger_log().warn("failed to set up interface {}: {}", debug_string(interface),
                                     lease.error());
            }
        }
    }
    bool empty = false;
    {
        // The entries are read under the map's mutex, and the inner scope releases it before the
        // warning is logged.
        std::lock_guard lock(messenger.interfaces->mutex);
        empty = messenger.interfaces->entries.empty();
    }
    if (empty) {
        messenger_log().warn("no identified discovery interface available; waiting for an interface scan");
    }
    // The count leaves here as 1 even when no interface was joined, so 0 never reaches the caller.
    messenger.interface_change_count->fetch_add(1);

    messenger.node_state = std::move(links.node_state);
    // Seeding the last broadcast with the construction time makes the normal spacing rule cover
    // the first round: if start-up took 30 ms, the first step still waits 20 ms.
    messenger.last_broadcast = std::make_shared<Guarded<io::Clock::time_point>>(links.construction_began);
    messenger.state_changed = std::move(links.state_changed);
    messenger.link_enabled = std::move(links.link_enabled);
    messenger.events = std::move(links.events);
    // Must come before the clock is moved out on the next line, or the limiters would capture an
    // empty pointer.
    messenger.log_limits = std::make_shared<MessengerLogLimits>(links.clock);
    messenger.clock = std::move(links.clock);
    return messenger;
}

// The initial delay of 0 leads to a step right away. The messenger is held by reference and must
// outlive the coroutine.
asio::awaitable<void> broadcast_loop(Messenger& messenger)
{
    std::chrono::milliseconds next_delay{0};
    for (;;) {
        // Whichever wait ends first cancels the other; index 0 is the timer, index 1 the signal. A
        // signal does not send by itself but sets the delay to 0, so the send still passes the
        // spacing check. A signal 10 ms after a send leads to a step that returns 40 ms, and the
        // round goes out at 50 ms.
        auto woken = co_await (messenger.clock->sleep_for(next_delay) || messenger.state_changed->notified());
        if (woken.index() == 1) {
            next_delay = std::chrono::milliseconds{0};
            continue;
        }
        next_delay = co_await broadcast_step(messenger);
    }
}

asio::awaitable<std::chrono::milliseconds> broadcast_step(Messenger& messenger)
{
    using std::chrono::milliseconds;
    // With the defaults this is 2 × 1000 / 20 = 100 ms. The ratio must not be 0, as this is an
    // integer division.
    const milliseconds nominal{static_cast<std::uint32_t>(messenger.ttl) * 1000U / messenger.ttl_ratio};
    milliseconds elapsed{0};
    // When the stored instant is busy, or lies after the clock's current time, elapsed stays 0 and
    // the step waits the full spacing instead of sending.
    if (const auto last = messenger.last_broadcast->try_get()) {
        const auto now = messenger.clock->now();
        if (*last <= now) {
            // Rounding down keeps the spacing strict: 49.9 ms counts as 49 and leaves 1 ms to
            // wait.
            elapsed = std::chrono::floor<milliseconds>(now - *last);
        }
    }
    // With 30 ms elapsed the delay is 20 ms: nothing is sent and the loop returns in 20 ms. With
    // 50 ms or more the delay is 0: the round is sent and the next step comes after the nominal
    // period.
    const milliseconds delay =
        elapsed <= kMinBroadcastSpacing ? kMinBroadcastSpacing - elapsed : milliseconds{0};
    const milliseconds next = delay != milliseconds{0} ? delay : nominal;
    if (delay >= milliseconds{1}) {
        co_return next;
    }
    const auto enabled = messenger.link_enabled->try_get();
    // A disabled or busy flag skips the round but still returns the nominal delay, so the loop
    // keeps checking and picks up a later enable without a signal.
    if (!enabled || !*enabled) {
        co_return next;
    }
    // The loop walks a snapshot, so the map may change while a send is suspended;
    // send_through_lease checks each lease against the live map. Sends are awaited one after
    // another.
    for (const IngressLease& lease : snapshot_ingress_leases(*messenger.interfaces)) {
        co_await send_peer_state(messenger, lease, kAlive, messenger.ttl, messenger.group_id,
                                 discovery_destination());
    }
    co_return next;
}

// The messenger and the lease are references used across suspensions, so the caller must keep both
// alive until the coroutine ends.
asio::awaitable<void> send_peer_state(const Messenger& messenger, const IngressLease& lease,
                                      std::uint8_t message_type, std::uint8_t ttl, std::uint16_t group_id,
                                      udp::endpoint destination)
{
    auto state = messenger.node_state->try_get();
    if (!state) {
        co_return;
    }
    // The unspecified address is filled in per lease, so each interface announces an address of
    // its own; the port is kept. This has to happen before the payload is built. A concrete or
    // absent endpoint is left alone.
    if (state->measurement_endpoint && state->measurement_endpoint->address.is_unspecified()) {
        state->measurement_endpoint->address = lease.interface.addr;
    }
    const auto entries = peer_state_payload(*state);
    if (auto options = set_send_options(*lease.socket); !options) {
        messenger_log().debug("Failed to send peer state message: {}", options.error());
        co_return;
    }
    const auto datagram = encode_discovery_message(message_type, ttl, group_id, state->node_id, entries);
    if (!datagram) {
        messenger_log().debug("Failed to encode message: {}", datagram.error());
        co_return;
    }
    const auto sent = co_await send_through_lease(*messenger.interfaces, lease, *datagram, destination);
    // Returning here leaves the last broadcast untouched, so a failed send does not delay the next
    // round. A successful one counts whatever its message type.
    if (!sent) {
        messenger_log().debug("Failed to send peer state message: {}", sent.error());
        co_return;
    }
    (void)messenger.last_broadcast->try_set(messenger.clock->now());
}

// The lease is checked twice: by the watch during the wait, and under the map's mutex right before
// the send. The second check closes the gap between waking up and sending.
asio::awaitable<Result<void>> send_through_lease(InterfaceSocketMap& map, const IngressLease& lease,
                                                 std::span<const std::uint8_t> datagram,
                                                 udp::endpoint destination)
{
    // Noted before the first look at the socket: a removal from here on ends the send.
    const std::uint64_t noted = lease.invalidation->count();
    for (;;) {
        // The error comes back as a value, not an exception, because the || operator does not take
        // a throwing branch as finished and would go on waiting for the other one.
        auto woken =
            co_await (wait_lease_not_current(lease, noted) ||
                      lease.socket->async_wait(udp::socket::wait_write, asio::as_tuple(asio::use_awaitable)));
        // The watch is looked at first: a lease that went while the socket became writable is not used.
        if (woken.index() == 0 || lease_watch_fired(lease, noted)) {
            co_return make_error("ingress lease was invalidated");
        }
        // Reading alternative 1 is valid only because index 0 has returned above.
        if (const auto [ec] = std::get<1>(woken); ec) {
            co_return make_error(ec.message());
        }
        boost::system::error_code ec;
        {
            // The mutex stays held through the send, so no holder of it can unregister the socket
            // between check and use. Nothing in this scope may suspend; the error code is declared
            // outside so it can be judged after the unlock.
            std::lock_guard lock(map.mutex);
            const auto entry = map.entries.find(lease.interface.addr.to_uint());
            // Finding the address is not enough: the same address may have been registered again
            // with a different socket.
            if (entry == map.entries.end() || !registered_socket(entry->second, lease.socket)) {
                co_return make_error("ingress socket generation is no longer registered");
            }
            const auto current = ingress_lease_is_current(lease);
            if (!current) {
                co_return make_error(current.error());
            }
            if (!*current) {
                co_return make_error("ingress socket generation is no longer registered");
            }
            lease.socket->send_to(asio::buffer(datagram.data(), datagram.size()), destination, 0, ec);
        }
        // The socket can stop being writable between the wait and the send. The next wait compares
        // with the same noted count, so an invalidation in between still ends the send.
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            continue;
        }
        if (ec) {
            co_return make_error(ec.message());
        }
        co_return Result<void>{};
    }
}

void send_byebye(const NodeId& node_id)
{
    messenger_log().info("sending bye bye");
    // This context is never run: it only provides the executor, and all socket calls below are
    // synchronous. It is declared before the socket so that it is destroyed after it.
    asio::io_context io;
    // The messenger's own socket may still hold this port; the reuse options set for a nonzero
    // port allow a second bind.
    auto socket =
        open_bound_udp_socket(io.get_executor(), udp::endpoint(asio::ip::address_v4::any(), kDiscoveryPort));
    if (!socket) {
        messenger_log().warn("Failed to create socket for BYEBYE: {}", socket.error());
        return;
    }
    boost::system::error_code ec;
    socket->set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) {
        socket->set_option(asio::ip::multicast::hops(2), ec);
    }
    if (ec) {
        messenger_log().warn("Failed to configure BYEBYE socket: {}", ec.message());
        return;
    }
    // The entry list is empty, so the message carries the node id but no state.
    const auto datagram = encode_discovery_message(kByeBye, 0, 0, node_id, {});
    if (!datagram) {
        messenger_log().warn("Failed to encode BYEBYE message: {}", datagram.error());
        return;
    }
    // The socket is non-blocking, so a full send buffer shows up as an error to log, not as a
    // wait.
    socket->send_to(asio::buffer(*datagram), discovery_destination(), MSG_NOSIGNAL, ec);
    if (ec) {
        messenger_log().warn("Failed to send BYEBYE: {}", ec.message());
    }
}

// The options hold the values and the order list holds the sequence of steps, so a new option
// needs an entry in both.
Result<udp::socket> open_bound_udp_socket(const asio::any_io_executor& executor, const udp::endpoint& address)
{
    using Step = io::UdpSocketStep;
    io::UdpSocketOptions options;
    options.bind = address;
    options.close_on_exec = true;
    // With port 0 the system picks a free port, and reuse stays off so that it is not shared.
    options.reuse_address = address.port() != 0;
    options.reuse_port = address.port() != 0;
    options.non_blocking = true;
    options.order = {Step::open, Step::reuse_address, Step::reuse_port};
    if (address.address().is_v4()) {
        // With this option off, Linux delivers only groups this socket has joined itself, not
        // those joined by other sockets on the host.
        options.multicast_all = false;
        options.order.push_back(Step::multicast_all);
        if (!address.address().is_unspecified()) {
            options.multicast_interface = address.address().to_v4();
            options.order.push_back(Step::multicast_interface);
        }
    }
    options.order.push_back(Step::non_blocking);
    // Bind comes last because the reuse options must be set before it to have an effect.
    options.order.push_back(Step::bind);
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(opened.failure->message);
    }
    return std::move(*opened.socket);
}

} // namespace qm::link
