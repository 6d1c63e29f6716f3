// The Link controller's shared records: the timing of the session this node belongs to and the
// application's view of it, the sessions this node knows, the application's callback slots, the messages
// between measurement and the sessions task, and what the controller reaches of the peer gateway.
#pragma once

#include "io/clock.hpp"
#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/discovery/peers.hpp"
#include "net/link/discovery/records.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/node/timeline.hpp"
#include "net/link/platform/guarded.hpp"
#include "net/link/platform/notify.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::link {

inline constexpr std::string_view kControllerLogTarget = "link::node::controller";

// How a step on the Link IO thread takes the timing and node records: nobody holds them across a wait, so
// the IO thread waits for them; the network thread (the tempo push) only ever tries once.
enum class LockWait : std::uint8_t
{
    attempt,
    wait,
};

// Runs `step` on the record's value, waiting for the lock or trying once as `wait` says; false when the
// single try found the lock held and the step did not run.
template <typename T, typename Step> bool access(Guarded<T>& record, LockWait wait, Step&& step)
{
    if (wait == LockWait::wait) {
        record.with(std::forward<Step>(step));
        return true;
    }
    return record.try_with(std::forward<Step>(step));
}

// The session's timing in ghost time: its timeline (tempo kept within 20..999 bpm), the transform from this
// node's host time and the session's start/stop state.
struct SessionState
{
    Timeline timeline;
    GhostXForm ghost_xform;
    StartStopState start_stop_state;
    friend bool operator==(const SessionState&, const SessionState&) = default;
};

// The same timing as the application sees it, in host time.
struct ClientState
{
    Timeline timeline;
    SessionId session_id;
    ClientStartStopState start_stop_state;
    friend bool operator==(const ClientState&, const ClientState&) = default;
};

// A session's clock as measured through one of its peers; all zero for a session only seen.
struct SessionMeasurement
{
    GhostXForm xform;
    TimeSpan timestamp; // host time of the measurement
    friend bool operator==(const SessionMeasurement&, const SessionMeasurement&) = default;
};

struct Session
{
    SessionId session_id;
    Timeline timeline; // ghost time
    SessionMeasurement measurement;
    friend bool operator==(const Session&, const Session&) = default;
};

// The current session and the other known ones (in the order they were first seen). Each lock is taken
// waiting, for one copy or store. Thread-safe: yes.
struct Sessions
{
    Guarded<Session> current;
    Guarded<std::vector<Session>> others;
    Guarded<bool> current_update_logged; // the current session's first timeline was logged
};

// The application's callbacks: a slot holding an optional callback with a lock of its own.
using TempoCallback = Guarded<std::function<void(double bpm)>>;
using TempoCallbackSlot = Guarded<std::shared_ptr<TempoCallback>>;
using AudioEndpointCallback =
    Guarded<std::function<void(const NodeId& peer, const std::optional<EndpointV4>& endpoint)>>;
using AudioEndpointCallbackSlot = Guarded<std::shared_ptr<AudioEndpointCallback>>;

// Between the controller and the measurement service: a request to measure `session_id` through `peer`,
// and the transform found (the zero transform when the measurement failed).
namespace measure_peer_event {
struct MeasurePeer
{
    PeerState peer;
    SessionId session_id;
    friend bool operator==(const MeasurePeer&, const MeasurePeer&) = default;
};
struct MeasurementResult
{
    SessionId session_id;
    GhostXForm xform;
    friend bool operator==(const MeasurementResult&, const MeasurementResult&) = default;
};
} // namespace measure_peer_event
using MeasurePeerEvent = std::variant<measure_peer_event::MeasurePeer, measure_peer_event::MeasurementResult>;

// What the controller reaches of the peer gateway: the ping responder's two cells, this node's record
// (node id, session id, and the state the messenger announces, one record), the messenger's state-change
// signal and the list of known peers. Thread-safe: yes.
struct GatewayCells
{
    std::shared_ptr<Guarded<SessionId>> responder_session_id = std::make_shared<Guarded<SessionId>>();
    std::shared_ptr<Guarded<GhostXForm>> responder_ghost_xform = std::make_shared<Guarded<GhostXForm>>();
    std::shared_ptr<Guarded<PeerState>> self_peer_state = std::make_shared<Guarded<PeerState>>();
    std::shared_ptr<PermitNotify> state_changed = std::make_shared<PermitNotify>();
    std::shared_ptr<PeerList> peers = std::make_shared<PeerList>();
};

// Every record the controller's steps share, on the Link IO thread and (the tempo push) the network thread.
// A default value is complete: every record exists and is empty. Thread-safe: yes (each record has its lock).
struct ControllerRecords
{
    std::shared_ptr<io::Clock> clock = std::make_shared<io::SteadyClock>();
    io::Clock::time_point clock_origin{}; // host time counts from here
    std::shared_ptr<Guarded<SessionState>> session_state = std::make_shared<Guarded<SessionState>>();
    std::shared_ptr<Guarded<ClientState>> client_state = std::make_shared<Guarded<ClientState>>();
    std::shared_ptr<Guarded<bool>> start_stop_sync_enabled = std::make_shared<Guarded<bool>>(false);
    std::shared_ptr<TempoCallbackSlot> tempo_callback = std::make_shared<TempoCallbackSlot>();
    std::shared_ptr<AudioEndpointCallbackSlot> audio_endpoint_callback =
        std::make_shared<AudioEndpointCallbackSlot>();
    std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
    std::shared_ptr<Guarded<std::size_t>> session_peer_count = std::make_shared<Guarded<std::size_t>>(0);
    GatewayCells gateway;
    // The measurement socket's local address (0.0.0.0:P), announced as this node's measurement endpoint.
    std::optional<EndpointV4> measurement_endpoint;
    // A tempo push with a non-finite beat or tempo was reported (only the first is).
    std::shared_ptr<std::atomic<bool>> non_finite_push_logged = std::make_shared<std::atomic<bool>>(false);
};

// The clock's reading minus the origin in whole microseconds; 0 when it reads earlier.
inline TimeSpan host_time_now(const ControllerRecords& records)
{
    return host_time_at(records.clock_origin, records.clock->now());
}

} // namespace qm::link
