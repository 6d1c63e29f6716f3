// The receive workers and the handling of one discovery datagram.
#include "net/link/discovery/receive.hpp"

#include "logging/log.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <fmt/format.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <variant>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

spdlog::logger& receive_log()
{
    static const auto logger = log::target_logger(kMessengerLogTarget);
    return *logger;
}

std::string endpoint_text(const udp::endpoint& endpoint)
{
    return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

std::string type_name(std::uint8_t type)
{
    switch (type) {
    case kInvalidMessage:
        return "INVALID";
    case kAlive:
        return "ALIVE";
    case kResponse:
        return "RESPONSE";
    case kByeBye:
        return "BYEBYE";
    default:
        return fmt::format("UNKNOWN({})", type);
    }
}

// Rethrowing is the way to see the type behind an exception_ptr; the pointer must not be null.
// Only a Boost system_error carrying operation_aborted counts as cancellation, and other
// exceptions give false.
bool is_cancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

// The structures are copied out with memcpy instead of being read through a cast pointer. IPv6
// address bytes stay in network order, as bytes_type expects, while the IPv4 address and both
// ports are converted: port bytes 0x1F 0x90 become 8080. A family other than AF_INET6 is read as
// IPv4.
udp::endpoint endpoint_of(const sockaddr_storage& from)
{
    if (from.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &from, sizeof(v6));
        asio::ip::address_v6::bytes_type bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return {asio::ip::address_v6(bytes, v6.sin6_scope_id), ntohs(v6.sin6_port)};
    }
    sockaddr_in v4{};
    std::memcpy(&v4, &from, sizeof(v4));
    return {asio::ip::address_v4(ntohl(v4.sin_addr.s_addr)), ntohs(v4.sin_port)};
}

// The second member is left empty; the rest is copied. The copy points at the same invalidation
// flag as the map's lease, so a lease removed after the map's lock is released is still noticed
// through it.
IngressLease lease_copy(const IngressLease& lease)
{
    return {lease.interface, {}, lease.socket, lease.invalidation, lease.invalidated, lease.topology,
            lease.generation};
}

// The current lease of the arrival interface that takes the datagram: one whose address is the
// destination first, else the lowest address; the first met on a tie.
const IngressLease* choose_ingress(const InterfaceSocketMap& map, std::uint32_t index,
                                   asio::ip::address_v4 destination)
{
    const IngressLease* best = nullptr;
    bool best_exact = false;
    const auto consider = [&](const IngressLease& lease) {
        if (lease.invalidated->load() || lease.interface.index != index) {
            return;
        }
        const bool exact = lease.interface.addr == destination;
        // Addresses are compared only between two exact or two inexact leases, so a lower inexact
        // address cannot displace an exact one. The strict comparison keeps the first lease on a
        // tie.
        if (best == nullptr || (exact && !best_exact) ||
            (exact == best_exact && lease.interface.addr.to_uint() < best->interface.addr.to_uint())) {
            best = &lease;
            best_exact = exact;
        }
    };
    for (const auto& [key, entry] : map.entries) {
        consider(entry);
        for (const IngressLease& alternate : entry.alternates) {
            consider(alternate);
        }
    }
    // The result points into the map and is valid only while the caller holds the map's lock; null
    // means that no current lease has this interface index.
    return best;
}

// Never completes; cancellable.
asio::awaitable<void> never()
{
    // The Notify is local and nobody else can reach it, so the wait ends by cancellation alone.
    Notify nobody;
    co_await nobody.notified();
}

// A readiness wait that ended with "aborted" because its task is being cancelled ends the task as the
// other waits do; a socket closed under it is a failure of its own.
asio::awaitable<void> rethrow_if_cancelled(const boost::system::error_code& ec)
{
    // Asio reports operation_aborted both for a cancelled wait and for a closed socket; the
    // coroutine's own cancellation state tells them apart. Other errors return normally and are
    // left to the caller.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (ec == asio::error::operation_aborted && state.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(ec);
    }
}

// The socket form of the lifecycle-gated receive: true once the lifecycle runs, false when its owner has
// gone. While it does not run, whatever arrives is drained, and a start is acknowledged after a drain.
asio::awaitable<bool> wait_for_running(Subscription& subscription, udp::socket& socket, io::Clock& clock)
{
    LifecycleWatch& watch = subscription.watch();
    for (;;) {
        if (watch.state.owner_gone()) {
            co_return false;
        }
        // Reading the state also marks it as seen, so the has_changed check below reports only
        // what happened after this read, such as a change during the drain.
        const LifecycleState state = watch.state.borrow_and_update();
        if (state.kind == LifecycleState::Kind::running) {
            co_return true;
        }
        // Draining comes before the acknowledgement, so that datagrams which arrived while the
        // lifecycle was stopped are not left to be handled once it runs.
        drain_discovery_socket(socket);
        if (state.kind == LifecycleState::Kind::starting) {
            subscription.acknowledge(state.generation);
        }
        if (watch.state.has_changed()) {
            continue;
        }
        // Waking on readability as well as on a change lets the next round drain new datagrams at
        // once instead of letting them pile up in the socket's buffer.
        auto woken =
            co_await (watch.state.changed() ||
                      socket.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable)));
        if (woken.index() == 0) {
            continue; // a change, or the owner gone: looked at above
        }
        if (const auto [ec] = std::get<1>(woken); ec) {
            co_await rethrow_if_cancelled(ec);
            receive_log().warn("disabled ingress readiness failed: {}", ec.message());
            // Without the pause, a socket that keeps failing would turn this loop into a busy one.
            co_await clock.sleep_for(kReceiveRetryPause);
        }
    }
}

void warn_receive_failed(const Messenger& messenger, const std::string& error)
{
    spdlog::logger& log = receive_log();
    // The level is checked before the limiter is asked, so a warning that would not be printed
    // does not use up an admission.
    if (!log.should_log(spdlog::level::warn)) {
        return;
    }
    if (const auto suppressed = messenger.log_limits->receive_failed.admit()) {
        log.warn("discovery socket receive failed: {}{}", error, log::suppressed_note(*suppressed));
    }
}

// The handling inside the worker's boundary: what escapes it is logged, never the worker's end.
asio::awaitable<void> handle_guarded(udp::endpoint source, DiscoveryHeader header, bool link_enabled,
                                     const IngressLease& lease, const Messenger& messenger,
                                     std::span<const std::uint8_t> payload)
{
    std::exception_ptr failure;
    try {
        co_await handle_discovery_message(source, header, link_enabled, lease, messenger, payload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancellation has to go on to the awaiting race, which is ending this branch; other
        // failures are logged and the worker moves on to the next datagram.
        if (is_cancellation(failure)) {
            std::rethrow_exception(failure);
        }
        receive_log().warn("Failed to handle discovery message: {}", exception_text(failure));
    }
}

enum class Next
{
    end,    // the worker ends
    gate,   // back to the lifecycle check
    handle, // a datagram to look at
};

} // namespace

asio::awaitable<void> wait_lease_invalidated(const OwnLease* lease)
{
    // A worker without a lease of its own gets a wait that does not complete, so callers can put
    // it into a race without a special case.
    if (lease == nullptr) {
        co_await never();
        co_return;
    }
    for (;;) {
        // Noted before the flag is read: an invalidation in between still wakes the wait.
        const std::uint64_t noted = lease->invalidation->count();
        if (lease->invalidated->load()) {
            co_return;
        }
        // A wake does not prove that this lease was removed, so the loop reads the flag again. If
        // count 4 was noted and an invalidation raises it to 5 before this line, waiting since 4
        // does not miss it.
        co_await lease->invalidation->wait_since(noted);
    }
}

// True means a datagram was taken from the socket, though `out.ingress` may be empty if no current
// lease fits; false means there was nothing to read. The map's lock is held from before the read
// until the lease is copied, so the lease is chosen from the map as it was when the datagram was
// read.
Result<bool> receive_discovery_datagram(udp::socket& socket, const OwnLease* own_lease,
                                        InterfaceSocketMap& map,
                                        std::span<std::uint8_t, kReceiveBufferSize> buffer,
                                        ReceivedDatagram& out)
{
    out.ingress.reset();
    std::lock_guard lock(map.mutex);
    if (own_lease != nullptr && own_lease->invalidated->load()) {
        return make_error("receiving socket generation was removed");
    }
    sockaddr_storage from{};
    iovec part{buffer.data(), buffer.size()};
    // The space fits one in_pktinfo message plus 64 bytes for others. The alignment is needed
    // because the CMSG macros treat the array as cmsghdr structures.
    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo)) + 64> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t got = -1;
    do {
        // MSG_DONTWAIT matters because the map's lock is held: a blocking read would stop all
        // other users of the map. A call interrupted by a signal is simply repeated.
        got = ::recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // errno is saved at once, before another call can overwrite it. EAGAIN is no failure: a
        // readiness wake may find the socket already emptied.
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            return false;
        }
        return make_error(std::system_category().message(code));
    }
    // The arrival interface and destination address come from this control message. Without it no
    // lease can be chosen, so its absence is an error even though the datagram has been consumed.
    std::optional<in_pktinfo> info;
    for (cmsghdr* part_header = CMSG_FIRSTHDR(&message); part_header != nullptr;
         part_header = CMSG_NXTHDR(&message, part_header)) {
        if (part_header->cmsg_level == IPPROTO_IP && part_header->cmsg_type == IP_PKTINFO) {
            in_pktinfo read{};
            std::memcpy(&read, CMSG_DATA(part_header), sizeof(read));
            info = read;
        }
    }
    if (!info) {
        return make_error("Failed to read PKTINFO from socket");
    }
    out.sender = endpoint_of(from);
    out.size = static_cast<std::size_t>(got); // the kernel cut a longer one to the buffer
    const auto destination = asio::ip::address_v4(ntohl(info->ipi_addr.s_addr));
    const IngressLease* chosen =
        choose_ingress(map, static_cast<std::uint32_t>(info->ipi_ifindex), destination);
    // The datagram is gone from the socket, so this is still true; the empty ingress tells the
    // worker to discard it.
    if (chosen == nullptr) {
        return true;
    }
    const IngressLease& lease = out.ingress.emplace(lease_copy(*chosen));
    if (lease.invalidated->load()) {
        out.ingress.reset();
        return true;
    }
    if (lease.topology) {
        // Pending topology events are taken in first, so that the generation compared below is up
        // to date. If the lease was made at generation 7 and the topology now stands at 8, the
        // datagram loses its ingress without an error.
        if (auto drained = drain_topology_events(*lease.topology); !drained) {
            out.ingress.reset();
            return make_error(drained.error());
        }
        if (lease.topology->generation() != lease.generation) {
            out.ingress.reset();
        }
    }
    return true;
}

// Each round waits until the lifecycle runs, takes the gate shared, reads one datagram and handles
// it while still holding the gate. Leaving the round by any path destroys the hold and so frees
// the gate.
asio::awaitable<void> run_discovery_receive_worker(IngressSocket socket, std::optional<OwnLease> own_lease,
                                                   Subscription subscription, Messenger messenger)
{
    // However the worker ends, no start waits for it any more.
    struct Retire
    {
        Subscription& subscription;
        // As a destructor this also covers an exception, or the coroutine being destroyed while it
        // is suspended.
        ~Retire() { subscription.retire(); }
    } retire{subscription};
    const OwnLease* own = own_lease ? &*own_lease : nullptr;
    LifecycleWatch& watch = subscription.watch();
    spdlog::logger& log = receive_log();
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};

    for (;;) {
        buffer.fill(0);
        {
            auto first = co_await (wait_lease_invalidated(own) ||
                                   wait_for_running(subscription, *socket, *messenger.clock));
            // The order of these tests matters: the second alternative may be read only once index
            // 0 is ruled out, or std::get would throw. A false from wait_for_running means the
            // lifecycle's owner is gone.
            if (first.index() == 0 || (own != nullptr && own->invalidated->load()) || !std::get<1>(first)) {
                co_return;
            }
        }
        RwGate::Hold hold = co_await watch.shared->gate.lock_shared();
        // The lifecycle may have stopped while the gate was awaited, so the state is read again
        // under the hold.
        if (watch.state.borrow_and_update().kind != LifecycleState::Kind::running) {
            continue;
        }

        ReceivedDatagram received;
        Next next = Next::handle;
        // A wake that finds no datagram leaves `read` false and waits again, with the gate still
        // held.
        for (bool read = false; !read;) {
            auto woken =
                co_await (wait_lease_invalidated(own) || watch.state.changed() ||
                          socket->async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable)));
            if (woken.index() == 0 || (own != nullptr && own->invalidated->load())) {
                next = Next::end;
                break;
            }
            if (woken.index() == 1) {
                // A true result is a lifecycle change, which sends the worker back to the check at
                // the top; false means the owner has gone.
                next = std::get<1>(woken) ? Next::gate : Next::end;
                break;
            }
            Result<bool> got = make_error("");
            if (const auto [ec] = std::get<2>(woken); ec) {
                co_await rethrow_if_cancelled(ec);
                got = make_error(ec.message());
            } else {
                try {
                    got = receive_discovery_datagram(*socket, own, *messenger.interfaces,
                                                     std::span<std::uint8_t, kReceiveBufferSize>(buffer),
                                                     received);
                } catch (const std::exception& e) {
                    got = make_error(fmt::format("Failed to receive discovery datagram: {}", e.what()));
                }
            }
            if (!got) {
                warn_receive_failed(messenger, got.error());
                co_await messenger.clock->sleep_for(kReceiveRetryPause); // still holding the gate
                next = Next::gate;
                break;
            }
            read = *got;
        }
        if (next == Next::end) {
            co_return;
        }
        if (next == Next::gate) {
            continue;
        }

        if (!received.ingress) {
            log.debug("discarding discovery datagram without a registered ingress from {}",
                      endpoint_text(received.sender));
            continue;
        }
        const auto parsed =
            parse_discovery_message(std::span<const std::uint8_t>(buffer.data(), received.size));
        if (!parsed) {
            log.debug("ignoring malformed message from {}: {}", endpoint_text(received.sender),
                      parsed.error());
            continue;
        }
        const DiscoveryHeader& header = parsed->header;
        // Both the node id and the group must match: a datagram with this node's id but another
        // group goes on to the handling. When the node state is busy the check is skipped.
        if (const auto self = messenger.node_state->try_get();
            self && self->node_id == header.ident && header.group_id == messenger.group_id) {
            log.debug("ignoring messages from self (peer {})", fmt_node_id_hex(header.ident));
            continue;
        }
        if (log.should_log(spdlog::level::debug)) {
            log.debug("received message type {} from peer {} at {}", type_name(header.message_type),
                      fmt_node_id_hex(header.ident), endpoint_text(received.sender));
        }

        // A busy flag counts as disabled, so an ALIVE or RESPONSE arriving at that moment is
        // ignored, while a BYEBYE is still forwarded.
        const bool enabled = messenger.link_enabled->try_get().value_or(false);
        // The lifecycle's change is looked at first.
        if (watch.state.has_changed()) {
            continue;
        }
        const IngressLease& ingress = *received.ingress;
        // The count is taken before the race starts and handed to the lease wait as its starting
        // point.
        const std::uint64_t noted = ingress.invalidation->count();
        // The first branch to finish cancels the others, so a lifecycle change or a lost lease
        // abandons a handling that is waiting. The operator resumes only after the cancelled
        // branches have ended, which keeps the references to `received` and `messenger` valid for
        // them.
        auto outcome = co_await (
            watch.state.changed() || wait_lease_not_current(ingress, noted) || wait_lease_invalidated(own) ||
            handle_guarded(received.sender, header, enabled, ingress, messenger, parsed->payload));
        // Only the loss of the worker's own lease or of the lifecycle's owner ends the worker. A
        // lifecycle change, an ingress lease that is no longer current and a finished handling all
        // lead to the next round.
        if (outcome.index() == 2 || (outcome.index() == 0 && !std::get<0>(outcome))) {
            hold.release();
            co_return;
        }
    }
}

asio::awaitable<void> handle_discovery_message(udp::endpoint source, DiscoveryHeader header,
                                               bool link_enabled, const IngressLease& lease,
                                               const Messenger& messenger,
                                               std::span<const std::uint8_t> payload)
{
    // Other address families are dropped without a log line, before the message type is looked at.
    if (!source.address().is_v4()) {
        co_return;
    }
    spdlog::logger& log = receive_log();
    const std::string peer = fmt_node_id_hex(header.ident);
    log.debug("Received message type {} from peer {}", header.message_type, peer);
    switch (header.message_type) {
    case kAlive: {
        if (!link_enabled) {
            log.debug("ignoring ALIVE message from peer {} because Link is disabled", peer);
            co_return;
        }
        // The answer goes straight to the sender's address and comes before the forwarding, so
        // waiting there does not delay it.
        co_await send_peer_state(messenger, lease, kResponse, messenger.ttl, messenger.group_id, source);
        auto events = messenger.events;
        co_await forward_peer_state(payload, header, events);
        co_return;
    }
    case kResponse: {
        // A RESPONSE is forwarded but not answered; otherwise two nodes would keep replying to
        // each other.
        if (!link_enabled) {
            log.debug("ignoring RESPONSE message from peer {} because Link is disabled", peer);
            co_return;
        }
        auto events = messenger.events;
        co_await forward_peer_state(payload, header, events);
        co_return;
    }
    // The enabled flag is not consulted here, so a departure is passed on even while Link is
    // disabled. The payload is not used.
    case kByeBye:
        log.info("Received BYEBYE message from peer {}", peer);
        co_await forward_byebye(header.ident, messenger.events);
        co_return;
    default:
        if (log.should_log(spdlog::level::warn)) {
            // No value means the limiter holds this warning back; otherwise the value goes into
            // the note on suppressed warnings.
            if (const auto suppressed = messenger.log_limits->unknown_type.admit()) {
                log.warn("unknown message type {} from peer {}{}", header.message_type, peer,
                         log::suppressed_note(*suppressed));
            }
        }
        co_return;
    }
}

asio::awaitable<void> forward_byebye(const NodeId& node_id, io::QueueSender<MessengerEvent> events)
{
    spdlog::logger& log = receive_log();
    const std::string peer = fmt_node_id_hex(node_id);
    log.info("Received BYEBYE message from peer {}", peer);
    // `node_id` is a reference, so the caller has to keep the id alive until this coroutine has
    // finished; the handler does so by awaiting it directly.
    const auto sent = co_await events.send(MessengerEvent{messenger_event::ByeBye{node_id}});
    if (sent) {
        log.info("Successfully forwarded BYEBYE event for peer {}", peer);
    } else {
        log.debug("Failed to send BYEBYE event: {}", sent.error());
    }
}

} // namespace qm::link
