// Discovery's sockets and registrations: the ingress sockets (the shared one on the discovery port and
// one per interface), the group membership per interface index, the leases in the interface socket map,
// and the topology reader whose generation moves with every burst of interface and address events.
#pragma once

#include "io/udp_socket.hpp"
#include "net/link/discovery/interfaces.hpp"
#include "net/link/platform/notify.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qm::link {

inline constexpr std::string_view kIngressLogTarget = "link::discovery::ingress";

inline const boost::asio::ip::address_v4 kDiscoveryGroup{0xE04C4E4BU}; // 224.76.78.75
inline constexpr std::uint16_t kDiscoveryPort = 20808;
// The kernel's route notification groups for link changes and IPv4 address changes.
inline constexpr std::uint32_t kTopologyGroups = 0x11;

// One UDP socket of discovery, shared by the map, its receive worker and senders; two holders hold the
// same socket when they hold the same pointer. Its readiness is waited for through Asio, datagrams with
// packet information are read with recvmsg on its native handle.
using IngressSocket = io::SharedUdpSocket;

// The kernel's interface topology event stream (a route notification socket, or any non-blocking
// datagram or sequenced-packet stand-in) and the generation its events raise. The events' content is
// never read: only their arrival counts. Thread-safe: yes (reads are serialised by its mutex).
class TopologyReader
{
  public:
    explicit TopologyReader(boost::asio::posix::stream_descriptor events);

    // Only grows; raised once per drain that read anything.
    std::uint64_t generation() const { return generation_.load(); }
    // Woken by every raise of the generation.
    Notify& changed() { return changed_; }
    boost::asio::posix::stream_descriptor& events() { return events_; }

  private:
    friend Result<void> drain_topology_events(TopologyReader& reader);
    boost::asio::posix::stream_descriptor events_;
    std::mutex mutex_; // around the reads
    std::vector<std::uint8_t> buffer_;
    Notify changed_;
    std::atomic<std::uint64_t> generation_{0};
};

using SharedTopologyReader = std::shared_ptr<TopologyReader>;

// A route notification socket (close-on-exec, bound with port id 0 and groups 0x11, non-blocking)
// registered on `executor`; the system's error when any step fails (the socket is closed then).
Result<SharedTopologyReader> open_topology_reader(const boost::asio::any_io_executor& executor);

// Reads and discards what is pending, until a read would block. Anything read raises the generation by
// one and wakes `changed`. A read of 0 bytes raises it too and fails with "topology event stream
// ended"; another read error raises it and fails with the system's text. Thread-safe: yes.
Result<void> drain_topology_events(TopologyReader& reader);

// Completes once the generation differs from `seen` (at once when it already does), draining the events
// as they arrive; fails with the drain's or the wait's error. Cancellable: a cancelled wait throws
// operation_aborted, as the runtime's own waits do, and is never reported as a failed one. Runs on the
// reader's executor.
boost::asio::awaitable<Result<void>> wait_for_topology_change(TopologyReader& reader, std::uint64_t seen);

// A discovery socket: close-on-exec, IP_PKTINFO, non-blocking, SO_REUSEADDR and SO_REUSEPORT when the
// port is not 0, bound to (address, port); then IP_MULTICAST_ALL 0, IP_MULTICAST_LOOP 1, IP_MULTICAST_TTL
// 2, SO_BROADCAST 1 and, with `bind_to_interface`, IP_UNICAST_IF and IP_MULTICAST_IF of `index` (the
// index is ignored otherwise). Fails with the first failing call's text ("zero interface index",
// "interface index out of range" for such an index). Registered on `executor`.
Result<IngressSocket> open_ingress_socket(const boost::asio::any_io_executor& executor,
                                          boost::asio::ip::address_v4 address, std::uint16_t port,
                                          bool bind_to_interface, std::uint32_t index);

// IP_ADD_MEMBERSHIP of the discovery group on the interface `index` (local address 0.0.0.0).
Result<void> join_discovery_group(boost::asio::ip::udp::socket& socket, std::uint32_t index);
// IP_DROP_MEMBERSHIP of the same.
Result<void> leave_discovery_group(boost::asio::ip::udp::socket& socket, std::uint32_t index);

// Reads and discards the datagrams pending on the socket; a read error other than "would block" logs
// WARN "discovery socket drain failed: {}" and stops.
void drain_discovery_socket(boost::asio::ip::udp::socket& socket);

// One registered discovery interface. Copies share the socket, the notification, the flag and the reader:
// invalidating one invalidates every copy at once.
struct IngressLease
{
    Ipv4Interface interface;
    // Further leases of the same address under another index or name, in registration order; filled only
    // in the map's own entry.
    std::vector<IngressLease> alternates;
    IngressSocket socket;
    std::shared_ptr<Notify> invalidation = std::make_shared<Notify>();
    std::shared_ptr<std::atomic<bool>> invalidated = std::make_shared<std::atomic<bool>>(false);
    SharedTopologyReader topology; // none: only the flag decides whether the lease is current
    std::uint64_t generation = 0;  // the topology generation it was registered at (the socket generation)

    // Marks every copy stale, then wakes whoever watches it.
    void invalidate() const;
};

// The interface socket map: the first lease of each interface address, by the address as a number.
// The mutex is held only for short sections that never await. Lock order: the map, then a topology
// reader.
struct InterfaceSocketMap
{
    std::mutex mutex;
    std::map<std::uint32_t, IngressLease> entries;
};

using SharedInterfaceSocketMap = std::shared_ptr<InterfaceSocketMap>;

// Opens the interface's own ingress socket (its address, an ephemeral port, bound to its index), checks
// under the map's lock that the interface is not registered yet ("interface is already registered") and,
// with a reader, that its generation after a drain is still `generation` ("interface topology changed
// during registration"), joins the group through `shared` once per interface index, drains `shared` and
// stores a copy of the lease: as the entry of its address, or as one of that entry's alternates. On an
// error the new socket is closed and the map is unchanged. The caller keeps the returned lease.
Result<IngressLease> register_interface(boost::asio::ip::udp::socket& shared, InterfaceSocketMap& map,
                                        const Ipv4Interface& interface, SharedTopologyReader topology,
                                        std::uint64_t generation);

// Copies of all leases: each entry followed by its alternates, in map order.
std::vector<IngressLease> snapshot_ingress_leases(InterfaceSocketMap& map);

// Completes when the lease's notification fires after `noted` (its `invalidation->count()` read earlier)
// or its topology moves away from its generation; a failed topology wait logs WARN "discovery topology
// check failed: {}" and completes it too. Cancellable. Runs on the lease's runtime.
boost::asio::awaitable<void> wait_lease_not_current(const IngressLease& lease, std::uint64_t noted);

// Whether that wait has cause to complete now (without draining the reader).
bool lease_watch_fired(const IngressLease& lease, std::uint64_t noted);

// False once the lease is invalidated; true without a reader; otherwise, after a drain of its reader
// (whose error is passed back), whether the reader's generation is the lease's.
Result<bool> ingress_lease_is_current(const IngressLease& lease);

} // namespace qm::link
