// The messenger's receive side: one worker per discovery socket that takes datagrams while the gateway
// lifecycle runs, finds the interface each came in on and drops its own; and the handling of one
// accepted datagram (ALIVE answered with a RESPONSE through the same lease, states and BYEBYEs handed on
// to the peer gateway).
#pragma once

#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/node/task_lifecycle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace qm::link {

inline constexpr std::size_t kReceiveBufferSize = 512;
// The pause after a failed receive or readiness wait.
inline constexpr std::chrono::milliseconds kReceiveRetryPause{50};

// What an interface socket's worker keeps of its lease: enough to see it go, not the socket's owner.
struct OwnLease
{
    std::shared_ptr<Notify> invalidation;
    std::shared_ptr<std::atomic<bool>> invalidated;

    static OwnLease of(const IngressLease& lease) { return {lease.invalidation, lease.invalidated}; }
};

// Completes once the lease is invalidated (at once when it is); never without a lease. Cancellable.
boost::asio::awaitable<void> wait_lease_invalidated(const OwnLease* lease);

// One datagram read with its packet information.
struct ReceivedDatagram
{
    boost::asio::ip::udp::endpoint sender;
    std::size_t size = 0; // at most kReceiveBufferSize: a longer datagram is cut
    std::optional<IngressLease> ingress;
};

// Under the map's lock: a non-blocking recvmsg of one datagram into `buffer`, then the ingress among the
// map's current leases of its arrival interface (one whose address is the destination first, else the
// lowest address; the first met on a tie), checked once more against its reader. True with `out` filled
// when a datagram was read, false when the read would block; errors: "receiving socket generation was
// removed" (the own lease went), "Failed to read PKTINFO from socket", the reader's or the system's text.
Result<bool> receive_discovery_datagram(boost::asio::ip::udp::socket& socket, const OwnLease* own_lease,
                                        InterfaceSocketMap& map,
                                        std::span<std::uint8_t, kReceiveBufferSize> buffer,
                                        ReceivedDatagram& out);

// Reads `socket` one datagram at a time and hands each accepted one to handle_discovery_message while the
// gateway lifecycle runs (holding its gate shared from before the receive until the handling ends, and
// abandoning the handling when the lifecycle changes, the datagram's lease stops being current or the own
// lease goes); drains the socket while it does not run. Ends when the own lease is invalidated or the
// lifecycle's owner has gone; its acknowledgement slot then reads the largest generation. Runs on the
// Link runtime; every member of `messenger` it uses is shared.
boost::asio::awaitable<void> run_discovery_receive_worker(IngressSocket socket,
                                                          std::optional<OwnLease> own_lease,
                                                          Subscription subscription, Messenger messenger);

// One accepted datagram from `source`: ALIVE (when `link_enabled`) answered through `lease` with a
// RESPONSE to its source and its state forwarded whatever came of that, RESPONSE (when enabled) forwarded,
// BYEBYE forwarded in any case, any other type warned about. A source that is not IPv4 is dropped
// silently. Waits while the gateway's channel is full. Runs on the Link runtime.
boost::asio::awaitable<void> handle_discovery_message(boost::asio::ip::udp::endpoint source,
                                                      DiscoveryHeader header, bool link_enabled,
                                                      const IngressLease& lease, const Messenger& messenger,
                                                      std::span<const std::uint8_t> payload);

// The BYEBYE step: the event on the gateway's channel, waiting for room.
boost::asio::awaitable<void> forward_byebye(const NodeId& node_id, io::QueueSender<MessengerEvent> events);

} // namespace qm::link
