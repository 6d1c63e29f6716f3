// The peer gateway's time-outs: the deadline of every peer heard from, the observer task that turns the
// messenger's events into the peer list's events, and the pruning that reports peers whose time ran out.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/discovery/records.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/blocking_pool.hpp"
#include "net/link/platform/guarded.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

namespace qm::link {

inline constexpr std::string_view kGatewayLogTarget = "link::discovery::gateway";
// A peer's time-to-live is cut to this.
inline constexpr std::chrono::seconds kMaxPeerTimeout{3};
// Pruning runs this long after the earliest deadline.
inline constexpr std::chrono::milliseconds kPruningDelay{100};

struct PeerTimeout
{
    io::Clock::time_point deadline;
    NodeId node_id;
    friend bool operator==(const PeerTimeout&, const PeerTimeout&) = default;
};
// Earliest deadline first, the newest first among equal ones; one entry per node.
using PeerTimeouts = Guarded<std::vector<PeerTimeout>>;

// What the observer and its pruning tasks share. Thread-safe: no; they run on the Link runtime.
struct GatewayTimeouts
{
    std::shared_ptr<PeerTimeouts> peer_timeouts;
    io::QueueSender<PeerEvent> observer{nullptr}; // to the peers task
    std::shared_ptr<io::Clock> clock;
    io::Clock::time_point epoch; // the Link clock origin, for the log lines' milliseconds
};

// Whether the node has an entry; false when another holder has the list at this moment.
bool find_peer(PeerTimeouts& peer_timeouts, const NodeId& node_id);

// Removes and gives the entries whose deadline is earlier than now, earliest first.
std::vector<PeerTimeout> prune_peers(PeerTimeouts& peer_timeouts, const io::Clock& clock,
                                     io::Clock::time_point epoch);

// Stops the gateway lifecycle (so no handling or pruning is in progress), then empties the list.
boost::asio::awaitable<void> clear_peer_timeouts(TaskLifecycle& lifecycle, PeerTimeouts& peer_timeouts);

// Handles the messenger's events one at a time while the gateway lifecycle runs: a peer state gets a
// deadline of now + min(ttl, 3) s, is forwarded as SawPeer and reschedules pruning at the earliest deadline
// + 100 ms; a BYEBYE of a listed node is forwarded as PeerLeft and its entry removed. Each pruning run is
// a gated run of the generation it was scheduled in, and schedules the next at the new earliest deadline.
// Ends when no more events can come. Runs on the Link runtime.
boost::asio::awaitable<void> run_gateway_observer(GatewayTimeouts gateway, Subscription subscription,
                                                  io::QueueReceiver<MessengerEvent> events);

// What the gateway task runs besides its observer: the messenger's receive side and broadcast, the topology
// monitor and the ping responder on the measurement socket.
struct GatewayRun
{
    Messenger messenger;
    std::shared_ptr<const io::InterfaceSource> interfaces;
    BlockingPool* pool = nullptr; // the Link runtime's, for the interface scans
    io::SharedUdpSocket measurement_socket;
    std::shared_ptr<PongRoutes> pong_routes;
    std::optional<PingResponder> responder;
};

// The gateway task: logs its start-up, starts the ping responder, one receive worker for the shared
// discovery socket and one per registered interface (each subscribed to the gateway lifecycle), the
// topology monitor and the observer, then runs the ALIVE loop while it joins finished workers (a failed
// one warned about). Ends when it is cancelled, taking every task it started with it. Runs on the Link
// runtime.
boost::asio::awaitable<void> run_peer_gateway(GatewayTimeouts gateway, GatewayRun run,
                                              TaskLifecycle& lifecycle,
                                              io::QueueReceiver<MessengerEvent> events);

} // namespace qm::link
