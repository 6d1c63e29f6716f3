// Discovery's sockets, leases and topology reader.
#include "net/link/discovery/ingress.hpp"

#include "logging/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <fcntl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <variant>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// Opens discovery's UDP sockets and the kernel's topology event socket, and ties each registered
// interface to the topology generation it was registered at. Draining the topology socket is what
// raises that generation, so registration, the currency check and the waits drain before they
// compare numbers. A lease stops being current through its shared flag or through a generation
// that has moved on. Code that watches a lease notes a notification count first and checks
// afterwards, so that a wake-up in between is not lost. Where both locks are needed, the map's
// mutex is taken before the reader's.
constexpr std::size_t kTopologyBufferSize = 65536;
constexpr std::size_t kDrainBufferSize = 512;

spdlog::logger& ingress_log()
{
    static const auto logger = log::target_logger(kIngressLogTarget);
    return *logger;
}

Error system_error(int code)
{
    return make_error(std::system_category().message(code));
}

// Takes no lock itself, so the caller must hold the map's mutex. The comparison is passed in
// because registration asks two questions: is this exact record present, and does any lease
// already use this index.
bool has_interface(const InterfaceSocketMap& map, const Ipv4Interface& interface,
                   bool (*same)(const Ipv4Interface&, const Ipv4Interface&))
{
    for (const auto& [key, entry] : map.entries) {
        if (same(entry.interface, interface)) {
            return true;
        }
        for (const IngressLease& alternate : entry.alternates) {
            if (same(alternate.interface, interface)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TopologyReader::TopologyReader(asio::posix::stream_descriptor events)
    : events_(std::move(events)), buffer_(kTopologyBufferSize)
{
}

Result<SharedTopologyReader> open_topology_reader(const asio::any_io_executor& executor)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return system_error(errno);
    }
    // The code comes in as an argument, so errno is read before close() can overwrite it. This is
    // used only while the raw descriptor is still owned here.
    const auto fail = [fd](int code) {
        ::close(fd);
        return Result<SharedTopologyReader>(system_error(code));
    };
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    address.nl_groups = kTopologyGroups;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return fail(errno);
    }
    // The current flags are read first and O_NONBLOCK is added to them, so flags already set on
    // the descriptor survive.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(errno);
    }
    asio::posix::stream_descriptor events(executor);
    boost::system::error_code ec;
    events.assign(fd, ec);
    // A failed assign leaves the descriptor with this function, which must still close it; after a
    // successful one the stream descriptor owns it and closes it.
    if (ec) {
        return fail(ec.value());
    }
    return std::make_shared<TopologyReader>(std::move(events));
}

Result<void> drain_topology_events(TopologyReader& reader)
{
    // Concurrent drains share one buffer, so the lock covers the whole loop and not just a single
    // read.
    std::lock_guard lock(reader.mutex_);
    bool read_any = false;
    const auto raise = [&reader] {
        // The number moves before the wake-up, so a woken waiter that compares generations already
        // sees the new one.
        reader.generation_.fetch_add(1);
        reader.changed_.notify_waiters();
    };
    for (;;) {
        const ssize_t got = ::recv(reader.events_.native_handle(), reader.buffer_.data(),
                                   reader.buffer_.size(), MSG_DONTWAIT);
        if (got > 0) {
            read_any = true;
            continue;
        }
        if (got == 0) {
            raise();
            return make_error("topology event stream ended");
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code == EAGAIN || code == EWOULDBLOCK) {
            // A burst counts once: with three messages pending at generation 4, the loop reads all
            // three and leaves 5. An empty socket leaves 4 and wakes nobody.
            if (read_any) {
                raise();
            }
            return {};
        }
        raise();
        return system_error(code);
    }
}

// The reader is held by reference across suspensions, so the caller must keep it alive until the
// wait ends. With `seen` 4 and an event already pending, the first drain raises the generation to
// 5 and the call completes without suspending.
asio::awaitable<Result<void>> wait_for_topology_change(TopologyReader& reader, std::uint64_t seen)
{
    for (;;) {
        // Noted before the check: a drain by another task in between still wakes this wait.
        const std::uint64_t noted = reader.changed().count();
        if (auto drained = drain_topology_events(reader); !drained) {
            co_return drained;
        }
        if (reader.generation() != seen) {
            co_return Result<void>{};
        }
        // Two wake-ups are needed because another task's drain may empty the socket, leaving
        // nothing to become readable. as_tuple delivers a wait error as a value; as an exception
        // it would not end the `||`, which goes on waiting for the other side to succeed. After
        // either wake-up the loop drains and compares again.
        auto woken = co_await (reader.events().async_wait(asio::posix::descriptor_base::wait_read,
                                                          asio::as_tuple(asio::use_awaitable)) ||
                               reader.changed().wait_since(noted));
        if (woken.index() == 0) {
            if (const auto [ec] = std::get<0>(woken); ec) {
                // A wait given up because its caller has what it waited for (or goes) is no failure:
                // it ends as every other cancelled wait does.
                const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
                if (ec == asio::error::operation_aborted &&
                    state.cancelled() != asio::cancellation_type::none) {
                    throw boost::system::system_error(ec);
                }
                co_return make_error(ec.message());
            }
        }
    }
}

Result<IngressSocket> open_ingress_socket(const asio::any_io_executor& executor, asio::ip::address_v4 address,
                                          std::uint16_t port, bool bind_to_interface, std::uint32_t index)
{
    using Step = io::UdpSocketStep;
    io::UdpSocketOptions options;
    options.bind = udp::endpoint(address, port);
    options.close_on_exec = true;
    options.packet_info = true;
    options.non_blocking = true;
    // Address and port sharing is requested only for a fixed port, which several sockets may bind.
    // With port 0 the kernel picks a free one.
    options.reuse_address = port != 0;
    options.reuse_port = port != 0;
    options.multicast_all = false;
    options.multicast_loopback = true;
    options.multicast_hops = 2;
    options.broadcast = true;
    // Discovery's own order of calls; the two interface steps only for an interface's socket.
    options.order = {Step::open,           Step::packet_info, Step::non_blocking,  Step::reuse_address,
                     Step::reuse_port,     Step::bind,        Step::multicast_all, Step::multicast_loopback,
                     Step::multicast_hops, Step::broadcast};
    if (bind_to_interface) {
        options.unicast_interface_index = index;
        options.multicast_interface_index = index;
        options.order.push_back(Step::unicast_interface);
        options.order.push_back(Step::multicast_interface_index);
    }
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(opened.failure->message);
    }
    return std::make_shared<udp::socket>(std::move(*opened.socket));
}

namespace {

Result<void> change_membership(udp::socket& socket, std::uint32_t index, int option)
{
    // The kernel expects the group in network byte order, while to_uint() gives host order. A
    // non-zero imr_ifindex selects the interface, so the local address can stay unspecified.
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(kDiscoveryGroup.to_uint());
    request.imr_address.s_addr = htonl(INADDR_ANY);
    request.imr_ifindex = static_cast<int>(index);
    if (::setsockopt(socket.native_handle(), IPPROTO_IP, option, &request, sizeof(request)) != 0) {
        return system_error(errno);
    }
    return {};
}

} // namespace

Result<void> join_discovery_group(udp::socket& socket, std::uint32_t index)
{
    return change_membership(socket, index, IP_ADD_MEMBERSHIP);
}

Result<void> leave_discovery_group(udp::socket& socket, std::uint32_t index)
{
    return change_membership(socket, index, IP_DROP_MEMBERSHIP);
}

void drain_discovery_socket(udp::socket& socket)
{
    // The size need not fit a datagram: recv takes a whole one off the queue and drops whatever
    // exceeds the buffer.
    std::array<std::uint8_t, kDrainBufferSize> buffer{};
    for (;;) {
        const ssize_t got = ::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Zero is an empty datagram here, not the end of a stream, so draining goes on.
        if (got >= 0) {
            continue;
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code != EAGAIN && code != EWOULDBLOCK) {
            ingress_log().warn("discovery socket drain failed: {}", std::system_category().message(code));
        }
        return;
    }
}

void IngressLease::invalidate() const
{
    // The flag is set before the wake-up, so a woken watcher that checks the lease finds it stale.
    invalidated->store(true);
    invalidation->notify_waiters();
}

Result<IngressLease> register_interface(udp::socket& shared, InterfaceSocketMap& map,
                                        const Ipv4Interface& interface, SharedTopologyReader topology,
                                        std::uint64_t generation)
{
    // Opened before the map's lock is taken, which keeps the socket calls out of the locked
    // section. Port 0 gives each interface its own port.
    auto socket = open_ingress_socket(shared.get_executor(), interface.addr, 0, true, interface.index);
    if (!socket) {
        return make_error(socket.error());
    }
    IngressLease lease;
    lease.interface = interface;
    lease.socket = std::move(*socket);
    lease.topology = std::move(topology);
    lease.generation = generation;

    // Returning before the insert drops the only holder of the new socket, which closes it.
    std::lock_guard lock(map.mutex);
    // Compares address, index and name together, so the same address under another index or name
    // passes and later becomes an alternate.
    if (has_interface(map, interface,
                      [](const Ipv4Interface& a, const Ipv4Interface& b) { return a == b; })) {
        return make_error("interface is already registered");
    }
    if (lease.topology) {
        if (auto drained = drain_topology_events(*lease.topology); !drained) {
            return make_error(drained.error());
        }
        // The caller's interface data belongs to `generation`. If that was 7 and the drain finds
        // an event, the reader stands at 8 and the registration is refused before any membership
        // changes.
        if (lease.topology->generation() != generation) {
            return make_error("interface topology changed during registration");
        }
    }
    // Membership belongs to the index, not the address: a second address on index 3 skips the
    // join, which the kernel would refuse as a duplicate on the same socket.
    if (!has_interface(map, interface,
                       [](const Ipv4Interface& a, const Ipv4Interface& b) { return a.index == b.index; })) {
        if (auto joined = join_discovery_group(shared, interface.index); !joined) {
            return make_error(joined.error());
        }
    }
    drain_discovery_socket(shared);
    const auto [entry, inserted] = map.entries.try_emplace(interface.addr.to_uint(), lease);
    if (!inserted) {
        entry->second.alternates.push_back(lease);
    }
    return lease;
}

std::vector<IngressLease> snapshot_ingress_leases(InterfaceSocketMap& map)
{
    std::lock_guard lock(map.mutex);
    std::vector<IngressLease> leases;
    for (const auto& [key, entry] : map.entries) {
        IngressLease copy = entry;
        // The alternates follow as leases of their own, so the copy's nested list is emptied to
        // avoid giving them twice. An entry with two alternates yields three leases.
        copy.alternates.clear();
        leases.push_back(std::move(copy));
        leases.insert(leases.end(), entry.alternates.begin(), entry.alternates.end());
    }
    return leases;
}

// `noted` must be read before the caller checks the lease; otherwise an invalidation between the
// two would go unnoticed. The lease is held by reference and must outlive the wait.
asio::awaitable<void> wait_lease_not_current(const IngressLease& lease, std::uint64_t noted)
{
    if (!lease.topology) {
        co_await lease.invalidation->wait_since(noted);
        co_return;
    }
    auto done = co_await (lease.invalidation->wait_since(noted) ||
                          wait_for_topology_change(*lease.topology, lease.generation));
    if (done.index() == 1) {
        if (const Result<void>& moved = std::get<1>(done); !moved) {
            ingress_log().warn("discovery topology check failed: {}", moved.error());
        }
    }
}

bool lease_watch_fired(const IngressLease& lease, std::uint64_t noted)
{
    return lease.invalidation->count() != noted ||
           (lease.topology && lease.topology->generation() != lease.generation);
}

Result<bool> ingress_lease_is_current(const IngressLease& lease)
{
    // Checked first, so an invalidated lease gives false without touching the reader, even if
    // draining it would fail.
    if (lease.invalidated->load()) {
        return false;
    }
    if (!lease.topology) {
        return true;
    }
    if (auto drained = drain_topology_events(*lease.topology); !drained) {
        return make_error(drained.error());
    }
    return lease.topology->generation() == lease.generation;
}

} // namespace qm::link
