// The discovery messenger of one Link instance: its start-up (the shared socket on the discovery port,
// the topology reader, the leases of the interfaces found at start), the ALIVE loop with its cadence and
// spacing, the lease-guarded send that ALIVE and RESPONSE share, and the BYEBYE on a socket of its own.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "logging/rate_limit.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/records.hpp"
#include "net/link/platform/guarded.hpp"
#include "net/link/platform/notify.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qm::link {

inline constexpr std::string_view kMessengerLogTarget = "link::discovery::messenger";

inline constexpr std::uint16_t kMessengerGroupId = 0;
inline constexpr std::uint8_t kMessengerTtl = 2; // seconds; sets the broadcast period with the ratio
inline constexpr std::uint8_t kMessengerTtlRatio = 20;
// No two ALIVE rounds closer than this, measured from the last successful send on any lease.
inline constexpr std::chrono::milliseconds kMinBroadcastSpacing{50};

// What the controller's construction hands the messenger; every member is shared with it.
struct MessengerLinks
{
    std::shared_ptr<Guarded<PeerState>> node_state; // this node's own state; the messenger only reads it
    std::shared_ptr<Guarded<bool>> link_enabled;    // gates the ALIVE sends only
    // Raised by the controller when the node state changed: the next ALIVE is due at once. A raise while
    // the loop is busy is kept for its next wait.
    std::shared_ptr<PermitNotify> state_changed;
    io::QueueSender<MessengerEvent> events{nullptr}; // to the peer gateway (receive workers send on it)
    std::shared_ptr<io::Clock> clock;
    io::Clock::time_point construction_began; // the first ALIVE waits for the spacing from here
};

// The warnings any host of the LAN can cause, each limited at its call site on the messenger's clock.
struct MessengerLogLimits
{
    explicit MessengerLogLimits(const std::shared_ptr<io::Clock>& clock);
    log::RateLimit unknown_type;
    log::RateLimit receive_failed;
};

struct Messenger
{
    SharedInterfaceSocketMap interfaces;
    SharedTopologyReader topology;
    std::shared_ptr<std::atomic<std::uint64_t>> interface_change_count;
    IngressSocket discovery_socket; // 0.0.0.0:20808, where every interface joins the group
    std::shared_ptr<Guarded<PeerState>> node_state;
    std::shared_ptr<Guarded<io::Clock::time_point>> last_broadcast;
    std::shared_ptr<PermitNotify> state_changed;
    std::shared_ptr<Guarded<bool>> link_enabled;
    io::QueueSender<MessengerEvent> events{nullptr};
    std::shared_ptr<io::Clock> clock;
    std::uint16_t group_id = kMessengerGroupId;
    std::uint8_t ttl = kMessengerTtl;
    std::uint8_t ttl_ratio = kMessengerTtlRatio;
    std::shared_ptr<MessengerLogLimits> log_limits;
};

// Opens the topology reader and drains it, scans `interfaces`, opens the shared discovery socket with
// multicast loopback and registers every scanned interface (INFO "joined Ableton Link multicast group on
// interface {}", or WARN "failed to set up interface {}: {}" and the next). A failed scan and an empty map
// are warnings, not failures. Fails with the reader's or drain's error, with "failed to bind Ableton Link
// multicast socket on 0.0.0.0:20808: {}", or with the loopback option's error. Runs on the Link runtime
// (`executor`); the scan blocks in a system call.
Result<Messenger> create_messenger(const boost::asio::any_io_executor& executor, MessengerLinks links,
                                   const io::InterfaceSource& interfaces);

// The ALIVE loop: never ends. Each cycle waits for the next delay or the state-change signal; a signal
// makes the next delay 0. A broadcast step sends one ALIVE per lease (when Link is enabled) at most once
// per 50 ms and nominally every ttl × 1000 / ttl ratio ms. Runs on the messenger's runtime.
boost::asio::awaitable<void> broadcast_loop(Messenger& messenger);

// One step of the loop after its timer expired: sends the round when it is due and gives the next delay.
boost::asio::awaitable<std::chrono::milliseconds> broadcast_step(Messenger& messenger);

// One ALIVE or RESPONSE of this node's state through `lease` to `destination` (a measurement endpoint
// of 0.0.0.0 announced as the lease's address). A busy node state skips it; failures are logged at DEBUG
// ("Failed to encode message: {}", "Failed to send peer state message: {}"); a success stores the
// instant as the last broadcast.
boost::asio::awaitable<void> send_peer_state(const Messenger& messenger, const IngressLease& lease,
                                             std::uint8_t message_type, std::uint8_t ttl,
                                             std::uint16_t group_id,
                                             boost::asio::ip::udp::endpoint destination);

// Sends `datagram` through the lease once its socket is writable and the lease is still the registered,
// current one: "ingress lease was invalidated" when the lease's notification fires or its topology moves
// during the wait (a failed topology wait logged WARN "discovery topology check failed: {}"), "ingress
// socket generation is no longer registered" when the map no longer holds its socket or it is stale, or
// the system's error. Runs on the socket's runtime.
boost::asio::awaitable<Result<void>> send_through_lease(InterfaceSocketMap& map, const IngressLease& lease,
                                                        std::span<const std::uint8_t> datagram,
                                                        boost::asio::ip::udp::endpoint destination);

// One BYEBYE (20 bytes) to the group on a socket of its own bound to 0.0.0.0:20808 (the system picks the
// interface); each failure logged at WARN, nothing retried. Blocks the calling thread briefly.
// Thread-safe: yes.
void send_byebye(const NodeId& node_id);

// A close-on-exec, non-blocking UDP socket bound to `address`: SO_REUSEADDR and SO_REUSEPORT unless the
// port is 0; for IPv4 IP_MULTICAST_ALL 0 and, unless the address is 0.0.0.0, IP_MULTICAST_IF of it.
// The failing call's system error otherwise.
Result<boost::asio::ip::udp::socket> open_bound_udp_socket(const boost::asio::any_io_executor& executor,
                                                           const boost::asio::ip::udp::endpoint& address);

} // namespace qm::link
