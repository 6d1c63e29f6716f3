// Timing between the controller's records: peer timelines, the session timing, the temporary session and
// the node-state push.
#include "net/link/node/session_timing.hpp"

#include "logging/log.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <vector>

namespace qm::link {

namespace {

spdlog::logger& timing_log()
{
    static const auto logger = log::target_logger(kControllerLogTarget);
    return *logger;
}

// The session-state lock first, then the client's and the sync flag's, as every path here nests them.
void apply_session_timing(SessionState& session, ClientState& client, const ControllerRecords& records,
                          const Timeline& timeline, const GhostXForm& xform, const SessionId& session_id)
{
    // The new client timeline is computed from the client's old one, so this line both reads and
    // replaces it under the client lock the caller holds.
    client.timeline =
        update_client_timeline_from_session(client.timeline, timeline, host_time_now(records), xform);
    client.session_id = session_id;
    // A single try: when the flag's lock is taken, the client keeps its start/stop state. A
    // default session state is not passed on either. The conversion reads the timeline and
    // transform from the session itself, so the caller must have stored the new ones there first.
    records.start_stop_sync_enabled->try_with([&](const bool& sync) {
        if (sync && session.start_stop_state != StartStopState{}) {
            client.start_stop_state =
                to_client_start_stop_state(session.start_stop_state, session.timeline, session.ghost_xform);
        }
    });
}

// Calls the application's tempo callback with `tempo` while the session still holds it. Every lock is a
// single try except the session state's, which follows `wait`; only the callback's own lock is held
// while it runs.
void call_tempo_callback(const ControllerRecords& records, Tempo tempo, LockWait wait)
{
    // The shared pointer is copied out so that the slot's lock is released before the callback
    // runs, and the callback stays alive even if the slot is given another one meanwhile.
    std::shared_ptr<TempoCallback> callback;
    if (!records.tempo_callback->try_with(
            [&](const std::shared_ptr<TempoCallback>& slot) { callback = slot; }) ||
        !callback) {
        return;
    }
    callback->try_with([&](const std::function<void(double)>& call) {
        // Stays false when the session state cannot be locked, so under a single try a busy
        // session means no call. The tempo is compared again because it may have changed since the
        // update released its lock; a superseded tempo is not reported.
        bool still_current = false;
        access(*records.session_state, wait,
               [&](const SessionState& session) { still_current = session.timeline.tempo == tempo; });
        if (!still_current || !call) {
            return;
        }
        // An exception from the application is logged here, so that it does not unwind into the
        // timing update that led to the call.
        try {
            call(tempo.value);
        } catch (const std::exception& error) {
            timing_log().warn("Failed to call the tempo callback: {}", error.what());
        }
    });
}

} // namespace

// Writes whole seconds without splitting them into minutes or hours: 90 s gives PT90S, 1.5 s gives
// PT1.5S, −250 ms gives -PT0.25S and zero gives P0D.
std::string iso8601_duration(TimeSpan span)
{
    const Int128 ns = span.ns();
    if (ns == 0) {
        return "P0D";
    }
    __extension__ using UInt128 = unsigned __int128;
    // Negating in the unsigned type gives the right magnitude for the most negative value too,
    // where signed negation would overflow.
    const UInt128 magnitude = ns < 0 ? UInt128(0) - static_cast<UInt128>(ns) : static_cast<UInt128>(ns);
    const UInt128 secs = magnitude / 1'000'000'000;
    auto nanos = static_cast<std::uint32_t>(magnitude % 1'000'000'000);
    std::string fraction;
    if (nanos != 0) {
        // The padding to nine digits keeps the leading zeros: 50,000,000 ns becomes .050000000 and
        // is then trimmed to .05. The trimming stops before the point because the remainder is not
        // zero here.
        fraction = fmt::format(".{:09}", nanos);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
    }
    return fmt::format("{}PT{}{}S", ns < 0 ? "-" : "", secs, fraction);
}

Session update_session_timeline(Session session, const Timeline& incoming)
{
    auto& log = timing_log();
    // Only a strictly greater beat origin wins. With a current origin of 8 beats, an incoming 8 is
    // rejected and 12 is adopted. Adopting replaces the timeline alone; the session's id and
    // measurement stay.
    if (incoming.beat_origin > session.timeline.beat_origin) {
        log.info("[adopting] updating peer timeline for session {} (bpm: {:.0f}, beat origin: {}, time: "
                 "origin: {})",
                 fmt_node_id_hex(session.session_id), nearest(incoming.tempo.value),
                 incoming.beat_origin.floating(), iso8601_duration(incoming.time_origin));
        session.timeline = incoming;
        return session;
    }
    log.debug("[rejecting] updating peer timeline with beat origin: {}. current timeline beat origin: {}",
              incoming.beat_origin.floating(), session.timeline.beat_origin.floating());
    return session;
}

void update_session_timing(ControllerRecords& records, const Timeline& timeline, const GhostXForm& xform,
                           const SessionId& session_id, LockWait wait)
{
    // Clamping comes before the comparison because the stored timeline is the clamped one;
    // otherwise a tempo outside the range would look like a change on each call.
    const Timeline clamped = clamp_tempo(timeline);
    bool tempo_changed = false;
    access(*records.session_state, wait, [&](SessionState& session) {
        if (session.timeline == clamped && session.ghost_xform == xform) {
            return;
        }
        // Must be worked out before the next line overwrites the old tempo. It stays false when
        // the session state could not be locked or nothing differed, and then no callback follows.
        tempo_changed = !(session.timeline.tempo == clamped.tempo);
        session.timeline = clamped;
        session.ghost_xform = xform;
        access(*records.client_state, wait, [&](ClientState& client) {
            apply_session_timing(session, client, records, clamped, xform, session_id);
        });
    });
    // Called only after both locks are released, since the callback path locks the session state
    // again and then runs application code.
    if (tempo_changed) {
        call_tempo_callback(records, clamped.tempo, wait);
    }
}

void reset_session_start_stop_state(ControllerRecords& records, LockWait wait)
{
    access(*records.session_state, wait, [](SessionState& session) { session.start_stop_state = {}; });
}

void init_temporary_session(ControllerRecords& records)
{
    // On the Link IO thread every record is waited for: nobody holds one across a wait, and a skipped step
    // would found the session at 20 bpm, under a new node id, or announce the old session's id.
    constexpr LockWait kWait = LockWait::wait;
    NodeId node_id;
    // A node id is drawn only while the id is still the default one, so later temporary sessions
    // keep it. The new session takes this node's id as its own.
    records.gateway.self_peer_state->with([&](PeerState& self) {
        if (self.node_id == NodeId{}) {
            self.node_id = random_node_id();
        }
        node_id = self.node_id;
        self.session_id = SessionId{node_id};
    });
    const SessionId session_id{node_id};

    // One reading of the clock serves every step below, so the beat and the new origin belong to
    // the same instant. The transform puts ghost time 0 there: with now at 5,000,000 µs its offset
    // is −5,000,000 µs.
    const TimeSpan now = host_time_now(records);
    const GhostXForm xform{1.0, -now};
    const SessionState old = records.session_state->get();
    // The beat is read through the old timeline and the old transform, then becomes the new beat
    // origin. If the old session stood at beat 12.5, the new one starts at 12.5 too, and the beat
    // does not jump.
    const Beats beat = to_beats(old.timeline, host_to_ghost(old.ghost_xform, now));
    const Timeline timeline{old.timeline.tempo, beat, host_to_ghost(xform, now)};

    timing_log().info("initializing temporary session {} with timeline {} (preserving NodeId: {})",
                      fmt_node_id_hex(session_id), debug_string(timeline), fmt_node_id_hex(node_id));
    // Order matters here. The start/stop state is cleared first, so the timing update does not
    // hand the old session's state to the client; the node-state push comes after both, because it
    // copies what they stored.
    reset_session_start_stop_state(records, kWait);
    update_session_timing(records, timeline, xform, session_id, kWait);
    update_gateway_node_state(records, kWait);
    records.sessions->current.set(Session{session_id, timeline, SessionMeasurement{xform, now}});
    records.sessions->others.with([](std::vector<Session>& others) { others.clear(); });
    reset_peers(*records.gateway.peers);
}

void update_gateway_node_state(ControllerRecords& records, LockWait wait)
{
    // The session state is copied out and its lock released before the peer state is locked, so
    // the two are not nested. If either read fails under a single try, nothing is published.
    SessionState session;
    if (!access(*records.session_state, wait, [&](const SessionState& state) { session = state; })) {
        return;
    }
    auto& self = *records.gateway.self_peer_state;
    SessionId session_id;
    if (!access(self, wait, [&](const PeerState& state) { session_id = state.session_id; })) {
        return;
    }
    records.gateway.responder_session_id->set(session_id);
    records.gateway.responder_ghost_xform->set(session.ghost_xform);

    bool changed = false;
    access(self, wait, [&](PeerState& state) {
        // Starting from a copy keeps the fields not set here, such as the node id and session id.
        // The comparison must precede the assignment, as it decides whether anyone is notified.
        PeerState next = state;
        next.timeline = session.timeline;
        next.start_stop_state = session.start_stop_state;
        next.measurement_endpoint = records.measurement_endpoint;
        changed = next != state;
        state = next;
    });
    if (changed) {
        records.gateway.state_changed->notify_one();
    }
}

void notify_audio_endpoint_callback(ControllerRecords& records, const NodeId& peer,
                                    const std::optional<EndpointV4>& endpoint)
{
    // The pointer is copied out first, so the slot is not locked while application code runs.
    // Unlike the tempo callback, this one waits for the callback's lock instead of skipping the
    // call when it is busy.
    const std::shared_ptr<AudioEndpointCallback> callback = records.audio_endpoint_callback->get();
    if (!callback) {
        return;
    }
    callback->with([&](const auto& call) {
        if (!call) {
            return;
        }
        try {
            call(peer, endpoint);
        } catch (const std::exception& error) {
            timing_log().warn("Failed to call the audio endpoint callback: {}", error.what());
        }
    });
}

} // namespace qm::link
