// The controller's tasks: the peer list's batches, joins, measurement results and the re-measurement of
// the session this node follows.
#include "net/link/node/controller.hpp"

#include "logging/log.hpp"
#include "net/link/node/session_timing.hpp"
#include "net/link/platform/task_set.hpp"
#include "util/message_text.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// Runs three consumer loops over gated queues: one turns peer changes into updates of the shared
// records, one applies joins, one digests measurement results. They feed each other: a timeline
// for a session not yet known leads to a measurement request, the result may switch the current
// session and send a join, and the join moves this node's own peer state into that session. All
// three loops work on the same ControllerRecords, so steps either wait for a record or try it once
// and give up. One background task at a time repeats the measurement of the followed session.
spdlog::logger& controller_log()
{
    // Looked up on the first call only; the static keeps the handle, so the returned reference
    // stays valid after the call.
    static const auto logger = log::target_logger(kControllerLogTarget);
    return *logger;
}

// The peer count's recount: the stored count before and the one stored now.
struct Recount
{
    // From 2 to 0 counts as a fall to zero; from 0 to 0 does not, so a node already alone founds
    // no new session at each recount.
    std::size_t old_count = 0;
    std::size_t new_count = 0;

    // The last peer of this node's session has gone: the node founds a session of its own.
    bool fell_to_zero() const { return old_count != 0 && new_count == 0; }
};

// Stores `new_count` as the session's peer count in one try; none when another holder has it.
std::optional<Recount> store_peer_count(ControllerRecords& records, std::size_t new_count)
{
    // Stays empty when the try below never runs its callback, which is how a busy record differs
    // from a stored count of zero.
    std::optional<Recount> recount;
    records.session_peer_count->try_with([&](std::size_t& count) {
        // The old count has to be taken before the next line overwrites it.
        recount = Recount{count, new_count};
        count = new_count;
    });
    return recount;
}

// None while the network thread's commit holds the list: a busy list is not an empty session.
std::optional<std::size_t> count_session_peers(const ControllerRecords& records, const PeerState& self)
{
    // A zero returned for a busy list would be stored and read as a fall to zero, and the node
    // would give up a session that still has peers.
    return try_unique_session_peer_count(self.session_id, *records.gateway.peers, self.node_id);
}

// An audio endpoint change held back until a membership change of the same lifecycle goes through.
struct DeferredAudioEndpoint
{
    // The lifecycle generation of the batch that brought the change; handle compares it before the
    // change may be released.
    std::uint64_t generation = 0;
    peer_state_change::AudioEndpoint change;
};

// handle_peer_state_changes's state and its handling of each kind of change.
class BatchHandler
{
  public:
    // Keeps references only, so the records and the sender must outlive the handler.
    BatchHandler(ControllerRecords& records, io::QueueSender<MeasurePeerEvent>& requests)
        : records_(records), requests_(requests)
    {
    }

    // Applies one batch in list order. The batch is taken by value, so it lives in the coroutine's
    // frame while a timeline waits for queue room, and the references handed to session_timeline
    // stay valid.
    asio::awaitable<void> handle(PeerStateChanges changes, std::uint64_t generation)
    {
        auto& log = controller_log();
        // A change deferred in generation 3 survives further batches of generation 3 and is
        // dropped at the first batch of generation 4, before any of that batch's changes could
        // release it.
        if (deferred_ && deferred_->generation != generation) {
            log.debug("Discarding AudioEndpoint change for peer {} deferred in a previous Link lifecycle",
                      fmt_node_id_hex(deferred_->change.node_id));
            deferred_.reset();
        }
        log.debug("controller received peer state changes");
        // Set before the loop, because an endpoint change deferred in this batch is stamped with
        // it.
        generation_ = generation;
        // The flag starts afresh with each batch: a failed membership change holds back only
        // endpoint changes that come after it in the same batch.
        membership_change_failed_ = false;
        for (const PeerStateChange& change : changes) {
            // Timelines are split off because handling one may suspend, and a co_await cannot sit
            // inside the plain lambda given to std::visit.
            if (const auto* timeline = std::get_if<peer_state_change::SessionTimeline>(&change)) {
                co_await session_timeline(*timeline);
            } else {
                // std::visit needs an overload for every alternative, which is why apply has an
                // empty one for timelines although none arrives here.
                std::visit([this](const auto& other) { apply(other); }, change);
            }
        }
    }

  private:
    // Timelines go to session_timeline, which may wait for room in the request queue.
    void apply(const peer_state_change::SessionTimeline&) {}

    // Recounts from the peer list instead of adding or subtracting, so the change's content is not
    // needed. A busy record at any step sets the failure flag and leaves a deferred endpoint where
    // it is.
    void apply(const peer_state_change::SessionMembership&)
    {
        auto& log = controller_log();
        log.debug("Controller received SessionMembership change");
        const std::optional<PeerState> self = records_.gateway.self_peer_state->try_get();
        if (!self) {
            membership_change_failed_ = true;
            return;
        }
        // Without a count nothing is stored. The old number stays in place, so the next recount
        // that succeeds still compares with it and a fall to zero is noticed late rather than
        // lost.
        const std::optional<std::size_t> counted = count_session_peers(records_, *self);
        const std::optional<Recount> recount =
            counted ? store_peer_count(records_, *counted) : std::optional<Recount>{};
        if (!recount) {
            membership_change_failed_ = true;
            return;
        }
        log.debug("SessionMembership: old_count={}, new_count={}", recount->old_count, recount->new_count);
        if (recount->old_count != recount->new_count) {
            log.debug("Updated session peer count from {} to {}", recount->old_count, recount->new_count);
        }
        // For example 1 stored before and 0 counted now: the last peer has gone. This comes before
        // the release below, so the callback runs after the new session is set up.
        if (recount->fell_to_zero()) {
            init_temporary_session(records_);
        }
        if (deferred_) {
            // Moved out and the slot cleared before the callback is called, so the same change
            // cannot be released twice.
            const peer_state_change::AudioEndpoint released = std::move(deferred_->change);
            deferred_.reset();
            log.debug("Controller releasing deferred AudioEndpoint change for peer {}",
                      fmt_node_id_hex(released.node_id));
            notify_audio_endpoint_callback(records_, released.node_id, released.endpoint);
        }
    }

    // The membership recount without its lines, its failure flag or the deferred endpoint.
    void apply(const peer_state_change::PeerLeft&)
    {
        const std::optional<PeerState> own_session = records_.gateway.self_peer_state->try_get();
        if (!own_session) {
            return;
        }
        const std::optional<PeerState> own_node = records_.gateway.self_peer_state->try_get();
        if (!own_node) {
            return;
        }
        const std::optional<std::size_t> count = try_unique_session_peer_count(
            own_session->session_id, *records_.gateway.peers, own_node->node_id);
        // Giving up here leaves the stored count as it was, so a later recount still sees the
        // difference.
        if (!count) {
            return;
        }
        const std::optional<Recount> recount = store_peer_count(records_, *count);
        if (recount && recount->fell_to_zero()) {
            init_temporary_session(records_);
        }
    }

    // Works in two stages: the session state and the node's announcement follow a newer state
    // whether sync is on or off; the client's copy follows only with sync on.
    void apply(const peer_state_change::SessionStartStop& change)
    {
        const StartStopState& state = change.start_stop_state;
        controller_log().info(
            "controller received start stop state. isPlaying: {}, beats: {}, time: {} for session: {}",
            state.is_playing, float_text(state.beats.floating()), state.timestamp.us(),
            fmt_node_id_hex(change.session_id));
        // A state for another session, or one that arrives while the own peer state is busy, ends
        // here having only been logged.
        const std::optional<PeerState> self = records_.gateway.self_peer_state->try_get();
        if (!self || self->session_id != change.session_id) {
            return;
        }
        // Compared and stored in one hold, so that a newer state stored meanwhile is never overwritten.
        bool stored = false;
        records_.session_state->try_with([&](SessionState& session) {
            // Strictly newer: with 5000 stored, an incoming 5000 is dropped and 5001 taken, so a
            // repeated announcement of the same state triggers no further update.
            if (state.timestamp > session.start_stop_state.timestamp) {
                session.start_stop_state = state;
                stored = true;
            }
        });
        // False for an old state and for a busy session record alike; in both cases there is
        // nothing new to announce.
        if (!stored) {
            return;
        }
        update_gateway_node_state(records_, LockWait::wait);
        const std::optional<bool> sync = records_.start_stop_sync_enabled->try_get();
        if (!sync || !*sync) {
            return;
        }
        // Read again for the timeline and transform that turn the session's state into the
        // client's. Working from a copy means the client record is not held inside the session
        // record.
        const std::optional<SessionState> session = records_.session_state->try_get();
        if (!session) {
            return;
        }
        records_.client_state->try_with([&](ClientState& client) {
            client.start_stop_state =
                to_client_start_stop_state(state, session->timeline, session->ghost_xform);
        });
    }

    // Passes the endpoint on at once unless a membership change earlier in this batch failed; then
    // it waits for the next membership change that goes through.
    void apply(const peer_state_change::AudioEndpoint& change)
    {
        auto& log = controller_log();
        const std::string peer = fmt_node_id_hex(change.node_id);
        log.debug("Controller received AudioEndpoint change for peer {}", peer);
        if (!membership_change_failed_) {
            notify_audio_endpoint_callback(records_, change.node_id, change.endpoint);
            return;
        }
        log.debug(
            "Deferring AudioEndpoint change for peer {}: the membership change it follows was not applied",
            peer);
        // Stamped with the current generation, so that handle can drop it once the lifecycle has
        // been restarted.
        deferred_ = DeferredAudioEndpoint{generation_, change};
    }

    // Files the timeline under the current session or the others, has a newly seen session
    // measured, then refreshes this node's timing and announcement.
    asio::awaitable<void> session_timeline(const peer_state_change::SessionTimeline& change)
    {
        auto& log = controller_log();
        const SessionId& session = change.session_id;
        log.debug("controller received timeline with tempo: {} for session: {}",
                  float_text(change.timeline.tempo.value), fmt_node_id_hex(session));
        log.debug("saw session timeline {} for session {}", debug_string(change.timeline),
                  fmt_node_id_hex(session));
        // The other sessions are searched only when the timeline was not for the current one. Only
        // a session just added is measured here; a known one merely has its timeline updated.
        if (!follow_current_session(change) && add_or_follow_other_session(change)) {
            co_await launch_session_measurement(session, *records_.gateway.peers, requests_);
        }
        // The timing follows the session this node is in, whichever session the timeline was for.
        const Session current = records_.sessions->current.get();
        // With the session state busy, the timeline stored above is kept, but timing and
        // announcement are not refreshed for this change.
        const std::optional<SessionState> state = records_.session_state->try_get();
        if (!state) {
            co_return;
        }
        update_session_timing(records_, current.timeline, state->ghost_xform, current.session_id,
                              LockWait::wait);
        update_gateway_node_state(records_, LockWait::wait);
    }

    // True when the timeline was for the current session, which then keeps the one the rule gives. Read,
    // decided and stored in one hold: a tempo push committed meanwhile is never overwritten.
    bool follow_current_session(const peer_state_change::SessionTimeline& change)
    {
        // Says that the id matched, not that the timeline changed: it is set even when the rule
        // keeps the old timeline.
        std::optional<Timeline> kept;
        records_.sessions->current.with([&](Session& current) {
            if (current.session_id == change.session_id) {
                current.timeline = update_session_timeline(current, change.timeline).timeline;
                kept = current.timeline;
            }
        });
        if (!kept) {
            return false;
        }
        // Once the flag is set, further updates of the current session go unlogged, since
        // timelines can arrive often.
        records_.sessions->current_update_logged.with([&](bool& logged) {
            if (!logged) {
                controller_log().debug("updating current session {} with timeline {}",
                                       fmt_node_id_hex(change.session_id), debug_string(*kept));
                logged = true;
            }
        });
        return true;
    }

    // True when the session was not known yet and has been added.
    bool add_or_follow_other_session(const peer_state_change::SessionTimeline& change)
    {
        // Left empty by the adding branch, which is how the code after the hold tells a new
        // session from a known one.
        std::optional<Timeline> kept;
        records_.sessions->others.with([&](std::vector<Session>& others) {
            const auto known = std::find_if(others.begin(), others.end(), [&](const Session& other) {
                return other.session_id == change.session_id;
            });
            if (known == others.end()) {
                // The measurement starts out default; the real one is stored when the measurement
                // that the caller launches has succeeded.
                others.push_back(Session{change.session_id, change.timeline, {}});
                return;
            }
            known->timeline = update_session_timeline(*known, change.timeline).timeline;
            kept = known->timeline;
        });
        const std::string session = fmt_node_id_hex(change.session_id);
        if (kept) {
            controller_log().info("updating already seen session {} with timeline {}", session,
                                  debug_string(*kept));
            return false;
        }
        controller_log().info("adding session {} to other sessions", session);
        return true;
    }

    // Both references point at the parameters of handle_peer_state_changes, which live as long as
    // the handler.
    ControllerRecords& records_;
    io::QueueSender<MeasurePeerEvent>& requests_;
    // Outlives a batch, unlike the flag below, so that a later batch can release it.
    std::optional<DeferredAudioEndpoint> deferred_;
    bool membership_change_failed_ = false;
    std::uint64_t generation_ = 0;
};

// The join's recount: both records held together; the peer list is tried inside.
std::optional<Recount> recount_after_join(ControllerRecords& records)
{
    // Stays empty when any of the three records is busy. Holding the own peer state throughout
    // keeps the session id from changing between the count and its storing.
    std::optional<Recount> recount;
    records.gateway.self_peer_state->try_with([&](const PeerState& self) {
        records.session_peer_count->try_with([&](std::size_t& count) {
            const std::optional<std::size_t> counted = count_session_peers(records, self);
            if (counted) {
                recount = Recount{count, *counted};
                count = *counted;
            }
        });
    });
    return recount;
}

// Moves this node into the requested session. A join for the session it is already in, sent after
// each successful re-measurement of the current session, only refreshes timing and announcement.
// The recount comes last because it counts the peers of the session id stored here.
void apply_join(ControllerRecords& records, const Session& request)
{
    auto& log = controller_log();
    const SessionId& session = request.session_id;
    // Waited for, unlike the batches' tries: the sessions task has already made this session the current
    // one, so a join dropped here would leave the node announcing the group it left until the next
    // measurement. Nobody holds the record across a wait.
    bool changed = false;
    records.gateway.self_peer_state->with([&](PeerState& state) {
        // Compared before the overwrite on the next line, or a change of session could no longer
        // be told from a refresh.
        changed = state.session_id != session;
        state.session_id = session;
    });
    // The stored start/stop state belongs to the session just left. Its timestamp is in that
    // session's ghost time, and keeping it could make the newer-only check turn down states of the
    // new session.
    if (changed) {
        reset_session_start_stop_state(records, LockWait::wait);
    }
    // The transform comes with the join itself, so the measurement that won is the one applied,
    // even if the session list has changed since.
    update_session_timing(records, request.timeline, request.measurement.xform, session, LockWait::wait);
    // Read for the log only; a busy client record costs just this line.
    if (const std::optional<ClientState> client = records.client_state->try_get()) {
        log.info("after joining session {}, client state tempo is now: {}", fmt_node_id_hex(session),
                 float_text(client->timeline.tempo.value));
    }
    update_gateway_node_state(records, LockWait::wait);
    if (!changed) {
        return;
    }
    log.info("joining session {} with tempo {}", fmt_node_id_hex(session),
             float_text(nearest(request.timeline.tempo.value)));
    // If no listed peer is in the joined session and the stored count was, say, 2, this is a fall
    // to zero and the node founds a session of its own.
    const std::optional<Recount> recount = recount_after_join(records);
    if (recount && recount->fell_to_zero()) {
        init_temporary_session(records);
    }
}

// Wraps the plain function as an awaitable for handle_gated and owns the request. There is no
// suspension point inside, so a join that has begun runs to its end.
asio::awaitable<void> join_step(ControllerRecords& records, Session request)
{
    apply_join(records, request);
    co_return;
}

// The measured session wins when it runs more than the epsilon ahead, or lies within it and its id
// orders first (bytes compared unsigned, the first differing one deciding).
bool measured_session_wins(std::int64_t diff_us, const SessionId& measured, const SessionId& current)
{
    // With an epsilon of, say, 100: a diff of 101 wins; 99, 0 and -99 go by id; -101 loses. The
    // bounds are exclusive, so exactly 100 or -100 loses whatever the ids are.
    const std::int64_t epsilon = kSessionEpsilon.count();
    return diff_us > epsilon || (diff_us > -epsilon && diff_us < epsilon && measured < current);
}

// May wait for room in the join queue. A failed send is only logged, and changes already made to
// the sessions stay.
asio::awaitable<void> send_join(io::QueueSender<Session>& joins, Session session)
{
    const auto sent = co_await joins.send(std::move(session));
    if (!sent) {
        controller_log().debug("Failed to send session join event: {}", sent.error());
    }
}

std::optional<Session> first_other_session(Sessions& sessions, const SessionId& id)
{
    // Returns a copy, since the list may change as soon as the hold ends.
    return sessions.others.with([&](std::vector<Session>& others) -> std::optional<Session> {
        const auto found = std::find_if(others.begin(), others.end(),
                                        [&](const Session& other) { return other.session_id == id; });
        if (found == others.end()) {
            return std::nullopt;
        }
        return *found;
    });
}

// Overwrites the first other session with id `id` by `session`; appends it when `append` and none is left.
void store_other_session(Sessions& sessions, const SessionId& id, const Session& session, bool append)
{
    // Without append, a session that was removed in the meantime is not brought back by a late
    // write.
    sessions.others.with([&](std::vector<Session>& others) {
        const auto found = std::find_if(others.begin(), others.end(),
                                        [&](const Session& other) { return other.session_id == id; });
        if (found != others.end()) {
            *found = session;
        } else if (append) {
            others.push_back(session);
        }
    });
}

// A session to re-measure when the measured one won; none otherwise.
asio::awaitable<std::optional<Session>> handle_successful_measurement(ControllerRecords& records,
                                                                      const SessionId& id, GhostXForm xform,
                                                                      io::QueueSender<Session>& joins)
{
    // Has three outcomes. A result for the current session refreshes it and sends a join; one for
    // a session no longer listed is dropped; one for another session is stored and compared, and
    // the winner becomes current.
    auto& log = controller_log();
    log.info("session {} measurement completed with result ({}, {})", fmt_node_id_hex(id),
             float_text(xform.slope), xform.intercept.us());
    const SessionMeasurement measurement{xform, host_time_now(records)};
    Sessions& sessions = *records.sessions;
    const Session current = sessions.current.get();
    log.debug("Current session: {}, measured session: {}", fmt_node_id_hex(current.session_id),
              fmt_node_id_hex(id));
    if (current.session_id == id) {
        // Replaces only the measurement and returns the session as it stands in that same hold, so
        // the join carries the timeline stored now and not the one from the earlier copy.
        const Session refreshed = sessions.current.with([&](Session& session) {
            session.measurement = measurement;
            return session;
        });
        co_await send_join(joins, refreshed);
        // No session to re-measure is reported, so the periodic task already running goes on
        // undisturbed.
        co_return std::nullopt;
    }
    std::optional<Session> measured = first_other_session(sessions, id);
    if (!measured) {
        co_return std::nullopt;
    }
    // One instant for both transforms: with two readings, the time passed between them would end
    // up in the difference.
    const TimeSpan now = host_time_now(records);
    const TimeSpan ghost_current = host_to_ghost(current.measurement.xform, now);
    const TimeSpan ghost_measured = host_to_ghost(xform, now);
    measured->measurement = measurement;
    // Stored before the comparison, so a session that loses keeps its measurement too.
    store_other_session(sessions, id, *measured, false);
    // Positive when the measured session's ghost clock is ahead: 5002000 against 5000000 gives
    // 2000.
    const std::int64_t diff = (ghost_measured - ghost_current).us();
    log.debug("Ghost time comparison: current={} us, new={} us, diff={} us, eps={} us", ghost_current.us(),
              ghost_measured.us(), diff, kSessionEpsilon.count());
    // The id as it is now: another task may have moved this node since the copy above.
    const SessionId current_id = sessions.current.get().session_id;
    if (!measured_session_wins(diff, id, current_id)) {
        log.debug("Session {} does not win over current session (ghost_diff={} us), staying with current",
                  fmt_node_id_hex(id), diff);
        co_return std::nullopt;
    }
    log.info("Session {} wins over current session (ghost_diff={} us, tempo={}), switching!",
             fmt_node_id_hex(id), diff, float_text(measured->timeline.tempo.value));
    // Swapped in one hold, so what comes out is the session as it was at that moment, including
    // any timeline stored since the first copy.
    const Session previous =
        sessions.current.with([&](Session& session) { return std::exchange(session, *measured); });
    // The winner's place goes to the session that was current.
    store_other_session(sessions, id, previous, true);
    // Sent only after the sessions are settled, because the join task takes it as given that this
    // session is already the current one.
    co_await send_join(joins, *measured);
    co_return measured;
}

// The current session to re-measure when it was the one that failed; otherwise the failed session and
// its peers are forgotten.
std::optional<Session> handle_failed_measurement(ControllerRecords& records, const SessionId& id)
{
    // The followed session is never dropped for a failed measurement: it is returned, so that its
    // periodic measurement is set up again.
    controller_log().info("session {} measurement failed", fmt_node_id_hex(id));
    const Session current = records.sessions->current.get();
    if (current.session_id == id) {
        return current;
    }
    // Once removed, the session counts as new when its next timeline arrives, which adds it again
    // and launches a fresh measurement.
    records.sessions->others.with([&](std::vector<Session>& others) {
        std::erase_if(others, [&](const Session& other) { return other.session_id == id; });
    });
    records.gateway.peers->with([&](std::vector<PeerState>& peers) {
        std::erase_if(peers, [&](const PeerState& peer) { return peer.session_id == id; });
    });
    return std::nullopt;
}

// The references must stay valid across both waits; remeasure_every, the caller, holds the objects
// in its own frame.
asio::awaitable<void> measure_after(const SessionId& session, PeerList& peers,
                                    io::QueueSender<MeasurePeerEvent>& requests, io::Clock& clock,
                                    std::chrono::microseconds period)
{
    // Sleeps first, so a newly started task sends its first request one full period later and not
    // right away.
    co_await clock.sleep_for(period);
    co_await launch_session_measurement(session, peers, requests);
}

// Measures `session` every `period` until the request queue's receiver goes.
asio::awaitable<void> remeasure_every(SessionId session, std::shared_ptr<PeerList> peers,
                                      io::QueueSender<MeasurePeerEvent> requests,
                                      std::shared_ptr<io::Clock> clock, std::chrono::microseconds period)
{
    for (;;) {
        // Whichever side finishes first cancels the other. Index 0 means a measurement was
        // launched and the loop goes on; index 1 means the receiver has gone. The next period
        // begins after the request was sent, so time spent waiting for queue room adds to the
        // interval.
        auto first = co_await (measure_after(session, *peers, requests, *clock, period) || requests.closed());
        if (first.index() == 1) {
            co_return;
        }
    }
}

// Holds the gate for its whole life: ends unstarted when the lifecycle was restarted since `generation`,
// and as soon as the lifecycle leaves running.
asio::awaitable<void> run_remeasurement_task(Session session, std::shared_ptr<PeerList> peers,
                                             io::QueueSender<MeasurePeerEvent> requests,
                                             std::shared_ptr<io::Clock> clock, LifecycleWatch watch,
                                             std::uint64_t generation, std::chrono::microseconds period)
{
    // Awaitables start only when awaited, so creating the inner coroutine here does not yet start
    // its first sleep. Everything it uses is passed by value, because the task outlives the result
    // that spawned it.
    co_await gated_run(
        std::move(watch), generation,
        remeasure_every(session.session_id, std::move(peers), std::move(requests), std::move(clock), period));
}

// What one result needs besides the result itself.
struct ResultContext
{
    // The references point into run_sessions_task's frame, so a copy of this struct still reaches
    // the same queues and task set.
    ControllerRecords& records;
    io::QueueSender<Session>& joins;
    io::QueueSender<MeasurePeerEvent>& requests;
    TaskSet& remeasurement; // never more than one task running
    LifecycleWatch& watch;
    std::chrono::microseconds period;
};

// Sorts a result into success or failure and restarts the periodic measurement when either handler
// names a session for it.
asio::awaitable<void> handle_result(ResultContext context, measure_peer_event::MeasurementResult result,
                                    std::uint64_t generation)
{
    // A failed measurement is told by a transform equal to the default one; there is no separate
    // error field read here.
    const std::optional<Session> remeasure =
        result.xform == GhostXForm{} ? handle_failed_measurement(context.records, result.session_id)
                                     : co_await handle_successful_measurement(
                                           context.records, result.session_id, result.xform, context.joins);
    // Nothing to re-measure leaves the present task running, for instance after a measured session
    // has lost.
    if (!remeasure) {
        co_return;
    }
    // The old task has ended before the new one starts.
    co_await context.remeasurement.shutdown();
    // The task gets its own copies of the sender and the watch, and the generation of the result
    // that caused it, so it ends if the lifecycle has since been restarted.
    context.remeasurement.spawn(run_remeasurement_task(*remeasure, context.records.gateway.peers,
                                                       context.requests, context.records.clock, context.watch,
                                                       generation, context.period));
}

} // namespace

// Works on a copy, so filtering and sorting leave the shared list alone. Ordering by node id makes
// the choice of a peer independent of the list's order.
std::vector<PeerState> session_peers(const PeerList& peers, const SessionId& session)
{
    std::vector<PeerState> found = peers.get();
    std::erase_if(found, [&](const PeerState& peer) { return peer.session_id != session; });
    std::stable_sort(found.begin(), found.end(),
                     [](const PeerState& a, const PeerState& b) { return a.node_id < b.node_id; });
    return found;
}

asio::awaitable<void> launch_session_measurement(const SessionId& session, const PeerList& peers,
                                                 io::QueueSender<MeasurePeerEvent>& requests)
{
    auto& log = controller_log();
    log.info("launching session measurement for session {}", fmt_node_id_hex(session));
    const std::vector<PeerState> candidates = session_peers(peers, session);
    // No peer to ask means no request and therefore no result, not even a failed one; a periodic
    // task simply tries again after its next period.
    if (candidates.empty()) {
        co_return;
    }
    // Prefers the peer whose node id is the session's own id. For session 5 with peers 9, 5 and 2
    // that is 5; without it the lowest id, 2, is chosen.
    const auto founder = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const PeerState& peer) { return peer.node_id == session.node_id; });
    const PeerState& chosen = founder != candidates.end() ? *founder : candidates.front();
    const auto sent = co_await requests.send(measure_peer_event::MeasurePeer{chosen, session});
    if (!sent) {
        log.debug("measurement request receiver closed: {}", sent.error());
    }
}

asio::awaitable<void> handle_peer_state_changes(ControllerRecords records, Subscription subscription,
                                                io::QueueReceiver<PeerStateChanges> changes,
                                                io::QueueSender<MeasurePeerEvent> requests)
{
    // Created outside the loop, so a deferred endpoint can wait from one batch to the next.
    BatchHandler handler(records, requests);
    while (auto batch = co_await gated_receive(subscription, changes)) {
        // Awaited before the next receive, so batches never overlap and the handler's state needs
        // no lock. The hold received with the batch is passed on for the handling.
        co_await handle_gated(subscription.watch(), std::move(batch->hold),
                              handler.handle(std::move(batch->message), batch->generation));
    }
}

asio::awaitable<void> join_session(ControllerRecords records, Subscription subscription,
                                   io::QueueReceiver<Session> joins)
{
    // Joins are applied one at a time in queue order, so after several switches the node ends up
    // in the session sent last.
    while (auto join = co_await gated_receive(subscription, joins)) {
        co_await handle_gated(subscription.watch(), std::move(join->hold),
                              join_step(records, std::move(join->message)));
    }
}

asio::awaitable<void> run_sessions_task(ControllerRecords records, Subscription subscription,
                                        io::QueueReceiver<MeasurePeerEvent> results,
                                        io::QueueSender<Session> joins,
                                        io::QueueSender<MeasurePeerEvent> requests,
                                        std::chrono::microseconds period)
{
    // Declared before the context that refers to it, and run on this coroutine's own executor.
    TaskSet remeasurement(co_await asio::this_coro::executor);
    const ResultContext context{records, joins, requests, remeasurement, subscription.watch(), period};
    // Each result is handled to the end before the next is taken, so two results never replace the
    // periodic task at the same time.
    while (auto event = co_await gated_receive(subscription, results)) {
        const auto* result = std::get_if<measure_peer_event::MeasurementResult>(&event->message);
        if (result == nullptr) {
            continue; // a request on the result queue: not ours to handle
        }
        co_await handle_gated(subscription.watch(), std::move(event->hold),
                              handle_result(context, *result, event->generation));
    }
    controller_log().debug("measure peer event channel closed");
    // Waits for the periodic task to end before this frame, which owns the task set, goes away.
    co_await remeasurement.shutdown();
}

} // namespace qm::link
