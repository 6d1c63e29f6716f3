// How timing moves between the controller's records: a session's timeline following its peers'
// announcements, a new session timing applied to the session and the application's view, the node's own
// temporary session, and the push of this node's state to the ping responder and the messenger.
#pragma once

#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/timeline.hpp"

#include <optional>
#include <string>

namespace qm::link {

// The session with the peer's timeline when its beat origin is strictly greater (INFO "[adopting] ..."),
// else unchanged (DEBUG "[rejecting] ..."). Tempo and time origin take no part in the choice.
Session update_session_timeline(Session session, const Timeline& incoming);

// Stores the timeline (tempo clamped) and transform in the session state unless both are already there;
// then derives the client's timeline, records `session_id` as the client's and passes a non-default
// start/stop state on when sync is on; calls the tempo callback when the tempo changed. `wait` says how
// the session and client records are taken (the network thread only tries).
void update_session_timing(ControllerRecords& records, const Timeline& timeline, const GhostXForm& xform,
                           const SessionId& session_id, LockWait wait);

// Sets the session's start/stop state to the default (not playing, beat 0, timestamp 0).
void reset_session_start_stop_state(ControllerRecords& records, LockWait wait);

// This node founds a session of its own, named by its node id: ghost time restarts at 0 now, the beat
// and tempo carry over, the start/stop state is reset, other sessions and known peers are cleared, and the
// node state is pushed. Runs on the Link IO thread; never suspends.
void init_temporary_session(ControllerRecords& records);

// Pushes this node's announced state (session id, timeline, start/stop state, measurement endpoint) to
// the ping responder's cells and the messenger's record, and raises the messenger's state-change signal
// when the record changed.
void update_gateway_node_state(ControllerRecords& records, LockWait wait);

// Calls the application's audio-endpoint callback, if one is set.
void notify_audio_endpoint_callback(ControllerRecords& records, const NodeId& peer,
                                    const std::optional<EndpointV4>& endpoint);

// A time span as an ISO 8601 duration: "P0D", "PT1.5S", "-PT0.25S".
std::string iso8601_duration(TimeSpan span);

} // namespace qm::link
