// The peer list and the peers task.
#include "net/link/discovery/peers.hpp"

#include "logging/log.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace asio = boost::asio;

namespace qm::link {

namespace {

// The logger is looked up on the first call and kept in a static, whose initialisation C++ makes
// thread-safe; later calls reuse it.
spdlog::logger& peers_log()
{
    static const auto logger = log::target_logger(kPeersLogTarget);
    return *logger;
}

// The change list's send: one batch, waiting for room; a closed controller end drops it.
asio::awaitable<Result<void>> send_changes(const Peers& peers, PeerStateChanges changes)
{
    // The copy lives in this coroutine's frame, so it stays valid for the whole wait for room.
    auto sender = peers.changes;
    co_return co_await sender.send(std::move(changes));
}

} // namespace

// The state passes a self-check, two comparisons with the stored list, then the update; the four
// flags gathered on the way decide which changes go into the batch. A lock that is busy makes its
// step fall back to a default instead of waiting.
asio::awaitable<void> saw_peer(const Peers& peers, PeerState state)
{
    auto& log = peers_log();
    // When this lock is busy the state is handled like any other node's. The session count leaves
    // out this node's id by itself, so it does not depend on this check.
    if (const auto self = peers.self_peer_state->try_get()) {
        if (self->node_id == state.node_id) {
            log.debug("ignoring peer state from self (node {})", fmt_node_id_hex(state.node_id));
            co_return;
        }
    } else {
        log.debug("Could not acquire self_peer_state lock in saw_peer, skipping self-check");
    }

    // Three separate tries: the list may change between them.
    bool timeline_new = true;
    // This scan must come before the update further down: once stored, the state would match
    // itself and nothing would count as new. It covers all nodes, so a second peer announcing a
    // session and timeline already in the list brings no timeline change.
    if (!peers.peers->try_with([&](const std::vector<PeerState>& list) {
            timeline_new = std::none_of(list.begin(), list.end(), [&](const PeerState& entry) {
                return entry.session_id == state.session_id && entry.timeline == state.timeline;
            });
        })) {
        log.debug("Could not acquire peers lock to check session timeline, assuming new");
    }
    bool start_stop_new = true;
    // The session is not compared here: an equal start/stop state held by a peer of another
    // session is enough to make this one not new.
    if (!peers.peers->try_with([&](const std::vector<PeerState>& list) {
            start_stop_new = std::none_of(list.begin(), list.end(), [&](const PeerState& entry) {
                return entry.start_stop_state == state.start_stop_state;
            });
        })) {
        log.debug("Could not acquire peers lock to check start/stop state, assuming new");
    }
    // These start as false, unlike the two flags above: if the update's try fails, nothing was
    // stored, so neither a membership nor an endpoint change is reported.
    bool membership_changed = false;
    bool endpoint_changed = false;
    if (!peers.peers->try_with([&](std::vector<PeerState>& list) {
            const auto known = std::find_if(list.begin(), list.end(), [&](const PeerState& entry) {
                return entry.node_id == state.node_id;
            });
            // A node heard for the first time counts as both changes, even when it announces no
            // audio endpoint.
            if (known == list.end()) {
                membership_changed = true;
                endpoint_changed = true;
                list.push_back(state);
                return;
            }
            // Both comparisons need the old entry, so they must stay ahead of the assignment that
            // overwrites it.
            membership_changed = known->session_id != state.session_id;
            endpoint_changed = known->audio_endpoint != state.audio_endpoint;
            *known = state;
        })) {
        log.debug("Could not acquire peers lock to update peer list");
    }

    // With no lock busy, the first peer in an empty list yields all four changes; the same state
    // again yields none and returns below without sending; a known node that changes only its
    // timeline yields just SessionTimeline.
    PeerStateChanges changes;
    if (timeline_new) {
        log.debug("session timeline changed");
        changes.emplace_back(peer_state_change::SessionTimeline{state.session_id, state.timeline});
    }
    if (start_stop_new) {
        log.debug("session start stop changed");
        changes.emplace_back(peer_state_change::SessionStartStop{state.session_id, state.start_stop_state});
    }
    if (membership_changed) {
        log.debug("session membership changed");
        changes.emplace_back(peer_state_change::SessionMembership{});
    }
    if (endpoint_changed) {
        log.debug("audio endpoint changed");
        changes.emplace_back(peer_state_change::AudioEndpoint{state.node_id, state.audio_endpoint});
    }
    if (changes.empty()) {
        co_return;
    }
    log.debug("sending peer state changes to controller");
    // The list's lock is already free here, so a full queue holds up this coroutine but not other
    // users of the list.
    const auto sent = co_await send_changes(peers, std::move(changes));
    if (!sent) {
        log.debug("Failed to send peer state changes: {}", sent.error());
    }
}

asio::awaitable<void> peer_left(const Peers& peers, const NodeId& node_id)
{
    auto& log = peers_log();
    const std::string node = fmt_node_id_hex(node_id);
    log.info("Processing peer_left for node {}", node);
    bool removed = false;
    // If the list is busy, the entry stays, no event is sent and the call is not repeated here.
    if (!peers.peers->try_with([&](std::vector<PeerState>& list) {
            const std::size_t before = list.size();
            std::erase_if(list, [&](const PeerState& entry) {
                if (entry.node_id != node_id) {
                    return false;
                }
                log.info("Removing peer {} from peers list", node);
                return true;
            });
            // The sizes decide whether an event follows: going from 3 to 2 sends PeerLeft, while
            // an unknown node leaves 3 and 3 and sends nothing.
            removed = list.size() != before;
            log.info("Peer count changed from {} to {} after removing peer {}", before, list.size(), node);
        })) {
        log.debug("Could not acquire peers lock in peer_left for node {}", node);
        co_return;
    }
    if (!removed) {
        log.info("No session membership change for peer {} (peer not found in list)", node);
        co_return;
    }
    log.info("Session membership changed due to peer {} leaving, sending PeerLeft event", node);
    PeerStateChanges left;
    // The event is built without the node's id, so it says that somebody left, not who.
    left.emplace_back(peer_state_change::PeerLeft{});
    const auto sent = co_await send_changes(peers, std::move(left));
    if (sent) {
        log.info("Successfully sent PeerLeft event for peer {}", node);
    } else {
        log.debug("Failed to send peer left event: {}", sent.error());
    }
}

void reset_peers(PeerList& peers)
{
    if (!peers.try_with([](std::vector<PeerState>& list) { list.clear(); })) {
        peers_log().debug("Could not acquire peers lock in reset_peers");
    }
}

std::optional<std::size_t> try_unique_session_peer_count(const SessionId& session, const PeerList& peers,
                                                         const NodeId& self)
{
    auto& log = peers_log();
    std::size_t count = 0;
    const bool counted = peers.try_with([&](const std::vector<PeerState>& list) {
        log.debug("unique_session_peer_count: looking for session_id={}, self_node_id={}",
                  fmt_node_id_hex(session), fmt_node_id_hex(self));
        log.debug("unique_session_peer_count: total peers in list: {}", list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            log.debug("  peer[{}]: node_id={}, session_id={}", i, fmt_node_id_hex(list[i].node_id),
                      fmt_node_id_hex(list[i].session_id));
        }
        // Ids are gathered in list order first, so that the pass below compares neighbours among
        // the matching nodes and not among all entries.
        std::vector<NodeId> passing;
        for (const PeerState& entry : list) {
            const bool matches_session = entry.session_id == session;
            const bool is_not_self = entry.node_id != self;
            log.debug("  filtering peer {}: matches_session={}, is_not_self={}",
                      fmt_node_id_hex(entry.node_id), matches_session, is_not_self);
            if (matches_session && is_not_self) {
                passing.push_back(entry.node_id);
            }
        }
        log.debug("unique_session_peer_count: before dedup, filtered peers count: {}", passing.size());
        // Unsorted: only neighbours are compared.
        std::optional<NodeId> previous;
        for (const NodeId& node : passing) {
            // An empty optional equals no id, so the first node is counted. For ids A, A, B the
            // count is 2; for A, B, A it is 3, since the two A entries are not neighbours.
            if (previous == node) {
                log.debug("  removing duplicate peer: {}", fmt_node_id_hex(node));
            } else {
                ++count;
            }
            previous = node;
        }
        log.debug("unique_session_peer_count: after dedup, final peers count: {}", count);
    });
    // None means the list was not looked at; a count of 0 means it was and nobody matched.
    if (!counted) {
        return std::nullopt;
    }
    return count;
}

std::size_t unique_session_peer_count(const SessionId& session, const PeerList& peers, const NodeId& self)
{
    const std::optional<std::size_t> count = try_unique_session_peer_count(session, peers, self);
    if (!count) {
        peers_log().debug("Could not acquire peers lock in unique_session_peer_count, returning 0");
        return 0;
    }
    return *count;
}

asio::awaitable<void> run_peers_task(Peers peers, Subscription subscription,
                                     io::QueueReceiver<PeerEvent> events)
{
    for (;;) {
        auto got = co_await gated_receive(subscription, events);
        if (!got) {
            co_return;
        }
        // An Asio awaitable does not start until it is awaited, so this only prepares the
        // handling; its body runs inside handle_gated. `got` and `peers` must outlive it, because
        // the handlers keep references to them.
        auto handling = std::visit(
            [&](auto& event) -> asio::awaitable<void> {
                using Event = std::decay_t<decltype(event)>;
                // The lambda returns the handler's awaitable and is no coroutine itself. With a
                // co_await in it, its captures would be read after the temporary lambda is gone.
                if constexpr (std::is_same_v<Event, peer_event::SawPeer>) {
                    return saw_peer(peers, std::move(event.peer_state));
                } else {
                    return peer_left(peers, event.node_id);
                }
            },
            got->message);
        co_await handle_gated(subscription.watch(), std::move(got->hold), std::move(handling));
    }
}

} // namespace qm::link
