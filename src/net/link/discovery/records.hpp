// The records the discovery tasks pass along: the state one node announces, the events of message handling
// and of the peer gateway, and the changes the peer list reports to the controller.
#pragma once

#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/node/timeline.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace qm::link {

// The state one node announces (and the record in which this node keeps its own). Equal field by field:
// the tempo as a float, absent endpoints equal to each other only.
struct PeerState
{
    std::optional<EndpointV4> measurement_endpoint;
    std::optional<EndpointV4> audio_endpoint;
    Timeline timeline;
    NodeId node_id;
    SessionId session_id;
    StartStopState start_stop_state;
    friend bool operator==(const PeerState&, const PeerState&) = default;
};

// From message handling to the peer gateway.
namespace messenger_event {
// An ALIVE's or RESPONSE's state, with the ttl (seconds) of the datagram that carried it.
struct PeerStateEvent
{
    PeerState peer_state;
    std::uint8_t ttl = 0;
    friend bool operator==(const PeerStateEvent&, const PeerStateEvent&) = default;
};
struct ByeBye
{
    NodeId node_id;
    friend bool operator==(const ByeBye&, const ByeBye&) = default;
};
} // namespace messenger_event
using MessengerEvent = std::variant<messenger_event::PeerStateEvent, messenger_event::ByeBye>;

// From the peer gateway to the peers task.
namespace peer_event {
// Every peer-state event the gateway handles, with the state as received.
struct SawPeer
{
    PeerState peer_state;
    friend bool operator==(const SawPeer&, const SawPeer&) = default;
};
// A BYEBYE from a node in the gateway's time-out list.
struct PeerLeft
{
    NodeId node_id;
    friend bool operator==(const PeerLeft&, const PeerLeft&) = default;
};
// A pruning run found the node's deadline passed.
struct PeerTimedOut
{
    NodeId node_id;
    friend bool operator==(const PeerTimedOut&, const PeerTimedOut&) = default;
};
} // namespace peer_event
using PeerEvent = std::variant<peer_event::SawPeer, peer_event::PeerLeft, peer_event::PeerTimedOut>;

// One change about a peer, from the peers task to the controller in batches; its kind is its variant index.
namespace peer_state_change {
struct SessionMembership
{
    friend bool operator==(const SessionMembership&, const SessionMembership&) = default;
};
struct SessionTimeline
{
    SessionId session_id;
    Timeline timeline;
    friend bool operator==(const SessionTimeline&, const SessionTimeline&) = default;
};
struct SessionStartStop
{
    SessionId session_id;
    StartStopState start_stop_state;
    friend bool operator==(const SessionStartStop&, const SessionStartStop&) = default;
};
struct PeerLeft
{
    friend bool operator==(const PeerLeft&, const PeerLeft&) = default;
};
// Absent: the peer no longer has an audio endpoint.
struct AudioEndpoint
{
    NodeId node_id;
    std::optional<EndpointV4> endpoint;
    friend bool operator==(const AudioEndpoint&, const AudioEndpoint&) = default;
};
} // namespace peer_state_change
using PeerStateChange = std::variant<peer_state_change::SessionMembership, peer_state_change::SessionTimeline,
                                     peer_state_change::SessionStartStop, peer_state_change::PeerLeft,
                                     peer_state_change::AudioEndpoint>;

// The one-byte kind: 0 SessionMembership, 1 SessionTimeline, 2 SessionStartStop, 3 PeerLeft, 4 AudioEndpoint.
inline std::uint8_t kind_of(const PeerStateChange& change)
{
    return static_cast<std::uint8_t>(change.index());
}

} // namespace qm::link
