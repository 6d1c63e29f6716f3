// The tempo push: the application's copy of the session state, its edits and its commit into the
// controller's records. Everything here runs on the network thread and only tries the records that the
// Link IO thread writes.
#include "net/link/node/app_session_state.hpp"

#include "logging/log.hpp"
#include "net/link/node/phase.hpp"
#include "net/link/node/session_timing.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qm::link {

namespace {

spdlog::logger& push_log()
{
    static const auto logger = log::target_logger(kControllerLogTarget);
    return *logger;
}

IncomingClientState incoming_change(const AppSessionState& state, TimeSpan now)
{
    IncomingClientState incoming;
    if (!(state.current.timeline == state.captured.timeline)) {
        incoming.timeline = clamp_tempo(state.current.timeline);
    }
    if (state.current.is_playing != state.captured.is_playing || state.current.time != state.captured.time) {
        incoming.start_stop_state = ClientStartStopState{state.current.is_playing, state.current.time, now};
    }
    incoming.timeline_timestamp = now;
    return incoming;
}

// The client keeps its own start/stop state unless the incoming one is newer. False when the client state
// was busy at either try.
bool apply_client_start_stop(ControllerRecords& records, const ClientStartStopState& incoming)
{
    ClientStartStopState kept;
    if (!records.client_state->try_with([&](const ClientState& client) {
            kept =
                incoming.timestamp > client.start_stop_state.timestamp ? incoming : client.start_stop_state;
        })) {
        return false;
    }
    records.client_state->try_with([&](ClientState& client) { client.start_stop_state = kept; });
    return true;
}

// The session timeline that carries the client's change `client` (tempo clamped), made at ghost time
// through `xform` of `session`: its beat origin always above the session's, so that peers adopt it.
Timeline session_timeline_for(const Timeline& session, const GhostXForm& xform, const Timeline& client,
                              TimeSpan timestamp)
{
    const TimeSpan client_origin = host_to_ghost(xform, client.time_origin);
    if (to_beats(session, client_origin) == Beats{0} && client.tempo == session.tempo) {
        return session;
    }
    const Beats beat =
        std::max(to_beats(session, host_to_ghost(xform, timestamp)), session.beat_origin + Beats{1});
    const auto per_beat = static_cast<double>(micros_per_beat(client.tempo));
    return Timeline{client.tempo, beat,
                    client_origin + TimeSpan::from_us(to64(nearest(beat.floating() * per_beat)))};
}

// Gives `timeline` to the current session, to its entry among the others and to the peers announcing
// this node's session, then applies it as the session timing. False when a busy record ended the commit.
bool commit_timeline(ControllerRecords& records, const Timeline& client, TimeSpan timestamp)
{
    std::optional<SessionState> session = records.session_state->try_get();
    if (!session) {
        return false;
    }
    const Timeline next = session_timeline_for(session->timeline, session->ghost_xform, client, timestamp);

    SessionId current_id;
    records.sessions->current.with([&](Session& current) {
        current_id = current.session_id;
        current.timeline = next;
    });
    records.sessions->others.with([&](std::vector<Session>& others) {
        const auto entry = std::find_if(others.begin(), others.end(),
                                        [&](const Session& other) { return other.session_id == current_id; });
        if (entry != others.end()) {
            entry->timeline = next;
        }
    });

    SessionId own_session;
    if (!records.gateway.self_peer_state->try_with(
            [&](const PeerState& self) { own_session = self.session_id; })) {
        return false;
    }
    records.gateway.peers->try_with([&](std::vector<PeerState>& peers) {
        for (auto& peer : peers) {
            if (peer.session_id == own_session) {
                peer.timeline = next;
            }
        }
    });
    GhostXForm xform;
    if (!records.session_state->try_with([&](const SessionState& state) { xform = state.ghost_xform; })) {
        return false;
    }
    update_session_timing(records, next, xform, own_session, LockWait::attempt);
    return true;
}

enum class StartStopOutcome : std::uint8_t
{
    end,         // a busy record: the commit ends
    not_applied, // sync off, or not newer than the session's
    applied,     // the session and the client took it
};

// A start/stop change reaches the session (and the client) only with sync on and when it is newer than
// the session's own. The check and both writes are one hold of the session state.
StartStopOutcome commit_start_stop(ControllerRecords& records, const ClientStartStopState& change)
{
    const std::optional<bool> sync = records.start_stop_sync_enabled->try_get();
    if (!sync) {
        return StartStopOutcome::end;
    }
    if (!*sync) {
        return StartStopOutcome::not_applied;
    }
    std::optional<TimeSpan> ghost_timestamp;
    records.session_state->try_with([&](const SessionState& session) {
        ghost_timestamp = host_to_ghost(session.ghost_xform, change.timestamp);
    });
    if (!ghost_timestamp) {
        return StartStopOutcome::end;
    }
    return records.session_state->with([&](SessionState& session) {
        if (!(*ghost_timestamp > session.start_stop_state.timestamp)) {
            return StartStopOutcome::not_applied;
        }
        session.start_stop_state = to_session_start_stop_state(change, session.timeline, session.ghost_xform);
        records.client_state->with([&](ClientState& client) { client.start_stop_state = change; });
        return StartStopOutcome::applied;
    });
}

} // namespace

AppSessionState capture_app_session_state(const ControllerRecords& records)
{
    AppSessionState state;
    records.client_state->try_with([&](const ClientState& client) {
        const AppSessionSnapshot snapshot{client.timeline, client.start_stop_state.is_playing,
                                          client.start_stop_state.time};
        state = AppSessionState{snapshot, snapshot, true};
    });
    return state;
}

void set_tempo(AppSessionState& state, TimeSpan at, double bpm)
{
    Timeline& timeline = state.current.timeline;
    const Beats at_beat = to_beats(timeline, at);
    const Timeline turned = clamp_tempo(Timeline{Tempo{bpm}, at_beat, at});
    timeline.tempo = turned.tempo;
    timeline.time_origin = from_beats(turned, timeline.beat_origin);
}

void force_beat_at_time(AppSessionState& state, TimeSpan at, double beat)
{
    state.current.timeline = link::force_beat_at_time(state.current.timeline, beat, at);
}

void commit_app_session_state(ControllerRecords& records, const AppSessionState& state)
{
    auto& log = push_log();
    const IncomingClientState incoming = incoming_change(state, host_time_now(records));
    log.info("setting state");

    if (incoming.timeline) {
        records.client_state->try_with([&](ClientState& client) { client.timeline = *incoming.timeline; });
    }
    if (incoming.start_stop_state && !apply_client_start_stop(records, *incoming.start_stop_state)) {
        return;
    }
    // The debug form allocates; the Link target is usually filtered above INFO.
    if (log.should_log(spdlog::level::info)) {
        log.info("client_state: {}", debug_string(incoming));
    }

    bool push = false;
    if (incoming.timeline) {
        if (!commit_timeline(records, *incoming.timeline, incoming.timeline_timestamp)) {
            return;
        }
        push = true;
    }
    if (incoming.start_stop_state) {
        const StartStopOutcome outcome = commit_start_stop(records, *incoming.start_stop_state);
        if (outcome == StartStopOutcome::end) {
            return;
        }
        push = push || outcome == StartStopOutcome::applied;
    }
    if (push) {
        log.info("updating discovery");
        update_gateway_node_state(records, LockWait::attempt);
    }
}

void push_tempo(ControllerRecords& records, double beat, double bpm)
{
    if (!std::isfinite(beat) || !std::isfinite(bpm)) {
        if (!records.non_finite_push_logged->exchange(true)) {
            push_log().warn("ignoring a tempo push with a non-finite value (beat: {}, bpm: {})", beat, bpm);
        }
        return;
    }
    AppSessionState state = capture_app_session_state(records);
    const TimeSpan now = host_time_now(records);
    set_tempo(state, now, bpm);
    force_beat_at_time(state, now, beat);
    commit_app_session_state(records, state);
}

} // namespace qm::link
