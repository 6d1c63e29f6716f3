// The list of the other Link nodes discovery has heard of, one state per node, and the peers task that
// turns the gateway's events into changes for the controller.
#pragma once

#include "io/async_queue.hpp"
#include "net/link/discovery/records.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/guarded.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qm::link {

inline constexpr std::string_view kPeersLogTarget = "link::discovery::peers";

// In insertion order; at most one entry per node as long as only saw_peer adds entries.
using PeerList = Guarded<std::vector<PeerState>>;
using PeerStateChanges = std::vector<PeerStateChange>;

// What the peers task shares with the controller. Every access to the two locks is a single try, held for
// one scan, update or count, never across a wait, and never both at once. Thread-safe: yes.
struct Peers
{
    std::shared_ptr<PeerList> peers;
    std::shared_ptr<Guarded<PeerState>> self_peer_state; // only its node id is read here
    io::QueueSender<PeerStateChanges> changes;
};

// Stores `state` (unless it is this node's own) and sends its changes as one batch, in the order
// timeline, start/stop, membership, audio endpoint; waits for room. Runs on the Link runtime.
boost::asio::awaitable<void> saw_peer(const Peers& peers, PeerState state);

// Removes every entry of `node_id` and, when there was one, sends a batch holding PeerLeft; waits for
// room. Runs on the Link runtime.
boost::asio::awaitable<void> peer_left(const Peers& peers, const NodeId& node_id);

// Empties the list; leaves it as it is when another holder has it at this moment.
void reset_peers(PeerList& peers);

// The nodes other than `self` announcing `session`, with neighbouring duplicates counted once; 0 when
// another holder has the list at this moment.
std::size_t unique_session_peer_count(const SessionId& session, const PeerList& peers, const NodeId& self);
// The same count, none when another holder has the list at this moment: a caller that would act on a
// fall to 0 skips its change instead of taking a busy list for an empty one.
std::optional<std::size_t> try_unique_session_peer_count(const SessionId& session, const PeerList& peers,
                                                         const NodeId& self);

// Handles the gateway's events one at a time while the gateway lifecycle runs (SawPeer by saw_peer,
// PeerLeft and PeerTimedOut by peer_left), abandoning a handling that waits when the lifecycle changes.
// Ends when no more events can come. Runs on the Link runtime.
boost::asio::awaitable<void> run_peers_task(Peers peers, Subscription subscription,
                                            io::QueueReceiver<PeerEvent> events);

} // namespace qm::link
