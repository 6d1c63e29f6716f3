// The controller's tasks driven through their capacity-1 queues, with no sockets: batches of peer-state
// changes against a fake peer list, joins, measurement results injected and requests read by the test, the
// re-measurement on a manual clock, and records held busy from a second thread.
#include "net/link/node/controller.hpp"

#include "net/link/node/app_session_state.hpp"
#include "net/link/node/timing_rig.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"
#include "support/other_holder.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace asio = boost::asio;
using namespace qm::link;
using namespace std::chrono_literals;
using qm::link::testing::node;
using qm::link::testing::session;
using qm::link::testing::timeline;
using qm::test::OtherHolder;
using qm::test::settle;

namespace {

// An id whose first byte differs from the others.
SessionId session_of(std::uint8_t first, std::uint8_t rest)
{
    SessionId id;
    // The fill has to come first, since it would overwrite the first byte. session_of(0x80, 0) is
    // 0x80 followed by zeros.
    id.node_id.bytes.fill(rest);
    id.node_id.bytes[0] = first;
    return id;
}

PeerState peer(const NodeId& id, const SessionId& in)
{
    PeerState state;
    state.node_id = id;
    state.session_id = in;
    // The id's first byte is the last part of the address, so peers whose ids differ there also
    // differ in endpoint: node('A') ends in 65.
    state.measurement_endpoint = EndpointV4{asio::ip::address_v4({10, 0, 0, id.bytes[0]}), 5000};
    return state;
}

GhostXForm xform(double slope, std::int64_t intercept_us)
{
    return GhostXForm{slope, TimeSpan::from_us(intercept_us)};
}

// Ids made from one letter repeat its byte, which is how they appear in the log lines expected
// below: 'X' is 0x58 eight times, 'Y' 0x59, 'Z' 0x5a.
const NodeId kSelf = node('S');
const SessionId kCurrent = session('X');
const Timeline kTimeline = timeline(120.0, 0, 0);

struct AudioCall
{
    NodeId peer;
    std::optional<EndpointV4> endpoint;
    std::size_t peer_count = 0; // the session's peer count when the callback ran
    friend bool operator==(const AudioCall&, const AudioCall&) = default;
};

using measure_peer_event::MeasurementResult;
using measure_peer_event::MeasurePeer;
using peer_state_change::AudioEndpoint;
using peer_state_change::PeerLeft;
using peer_state_change::SessionMembership;
using peer_state_change::SessionStartStop;
using peer_state_change::SessionTimeline;

// Completion handler for the spawned tasks: an exception that ends a task leaves through the
// io_context and so surfaces in the test instead of being lost.
void rethrow(std::exception_ptr error)
{
    if (error) {
        std::rethrow_exception(error);
    }
}

// The controller's records with this node ('S') following session 'X' (identity transform, 120 bpm), the
// controller's tasks as each test chooses, and the test's ends of their queues.
struct Rig
{
    // Declared first and so destroyed last, after the queue ends that were made on its executor.
    asio::io_context io;
    std::shared_ptr<qm::io::ManualClock> clock = std::make_shared<qm::io::ManualClock>();
    ControllerRecords records;
    TaskLifecycle lifecycle;
    qm::test::LogCapture log{{qm::log::target_logger(kControllerLogTarget)}, 5000};
    // The senders start out empty and get their queue from the run function that starts the
    // matching task, so that function has to be called before batch, result or join.
    qm::io::QueueSender<MeasurePeerEvent> request_tx{nullptr};
    std::optional<qm::io::QueueReceiver<MeasurePeerEvent>> requests;
    qm::io::QueueSender<PeerStateChanges> changes{nullptr};
    qm::io::QueueSender<MeasurePeerEvent> results{nullptr};
    qm::io::QueueSender<Session> joins{nullptr};          // into join_session, when it runs
    std::optional<qm::io::QueueReceiver<Session>> joined; // the sessions task's joins otherwise
    std::vector<AudioCall> audio_calls;

    Rig()
    {
        records.clock = clock;
        // Host time is counted from here, so it starts at 10 s. This is the 10,000,000 us seen in
        // the ghost time lines and in the measurement timestamps.
        records.clock_origin = clock->now() - 10s;
        PeerState self;
        self.node_id = kSelf;
        self.session_id = kCurrent;
        records.gateway.self_peer_state->set(self);
        records.sessions->current.set(Session{kCurrent, kTimeline, SessionMeasurement{xform(1.0, 0), {}}});
        records.session_state->set(SessionState{kTimeline, xform(1.0, 0), {}});
        records.client_state->set(ClientState{kTimeline, kCurrent, {}});
        // The callback captures this, so a Rig has to stay where it was built. It reads the peer
        // count at the moment of the call, which lets a test prove whether the count was updated
        // before or after.
        records.audio_endpoint_callback->set(std::make_shared<AudioEndpointCallback>(
            [this](const NodeId& id, const std::optional<EndpointV4>& endpoint) {
                audio_calls.push_back(AudioCall{id, endpoint, records.session_peer_count->get()});
            }));
        // One request queue with room for one entry, shared by the batch task and the sessions
        // task. The test holds the receiving end and plays the measuring side, so a second launch
        // waits until the test takes the first.
        auto [tx, rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
        request_tx = std::move(tx);
        requests.emplace(std::move(rx));
    }

    void run_changes()
    {
        auto [tx, rx] = qm::io::make_queue<PeerStateChanges>(io.get_executor(), 1);
        changes = std::move(tx);
        asio::co_spawn(
            io, handle_peer_state_changes(records, subscribe(lifecycle), std::move(rx), request_tx), rethrow);
    }
    void run_joins()
    {
        auto [tx, rx] = qm::io::make_queue<Session>(io.get_executor(), 1);
        joins = std::move(tx);
        asio::co_spawn(io, join_session(records, subscribe(lifecycle), std::move(rx)), rethrow);
    }
    // The test keeps the receiving end of the joins instead of running join_session. A switch is
    // then seen in the sessions record and in the queue, but it is not carried into the session
    // state or the node's own state.
    void run_sessions(std::chrono::microseconds period = kRemeasurementPeriod)
    {
        auto [tx, rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
        results = std::move(tx);
        auto [join_tx, join_rx] = qm::io::make_queue<Session>(io.get_executor(), 1);
        joined.emplace(std::move(join_rx));
        asio::co_spawn(io,
                       run_sessions_task(records, subscribe(lifecycle), std::move(rx), std::move(join_tx),
                                         request_tx, period),
                       rethrow);
    }

    void start()
    {
        // Lets the spawned tasks run to their first wait before the lifecycle starts; the second
        // settle lets them act on the start.
        settle(io);
        asio::co_spawn(io, start_lifecycle(lifecycle), rethrow);
        settle(io);
        ASSERT_EQ(lifecycle.state(), LifecycleState::running());
    }
    // True when the stop returned.
    bool stop()
    {
        bool done = false;
        // The lambda takes its objects as parameters because a coroutine keeps its parameters in
        // its own frame, while captures would live in the closure, which is a temporary here. The
        // flag remains false if the stop is still waiting once everything else has settled.
        asio::co_spawn(
            io,
            [](TaskLifecycle& lifecycle, bool& done) -> asio::awaitable<void> {
                co_await stop_lifecycle(lifecycle);
                done = true;
            }(lifecycle, done),
            rethrow);
        settle(io);
        return done;
    }

    // try_send gives a value only when it could not queue the item. Settling afterwards means that
    // the batch has been handled, or is waiting on something, when this returns.
    void batch(PeerStateChanges batch)
    {
        EXPECT_FALSE(changes.try_send(std::move(batch)).has_value()) << "the previous batch is still queued";
        settle(io);
    }
    void result(const SessionId& id, GhostXForm measured)
    {
        EXPECT_FALSE(results.try_send(MeasurementResult{id, measured}).has_value());
        settle(io);
    }
    void join(Session request)
    {
        EXPECT_FALSE(joins.try_send(std::move(request)).has_value());
        settle(io);
    }
    // The clock moves by hand only, so a sleep that has come due is run by the settle and its
    // effects are visible on return.
    void advance(std::chrono::microseconds by)
    {
        clock->advance(by);
        settle(io);
    }

    // The requests queued now, each taken so that a waiting launch can queue the next.
    std::vector<MeasurePeer> take_requests()
    {
        std::vector<MeasurePeer> taken;
        // The bound ends the loop even if a task keeps producing requests.
        for (int i = 0; i < 100; ++i) {
            auto request = requests->try_receive();
            if (!request) {
                break;
            }
            // Throws if the event is a measurement result, so one that strayed into the request
            // queue fails the test.
            taken.push_back(std::get<MeasurePeer>(*request));
            settle(io);
        }
        return taken;
    }
    std::vector<Session> take_joins()
    {
        std::vector<Session> taken;
        while (auto join = joined->try_receive()) {
            taken.push_back(std::move(*join));
            settle(io);
        }
        return taken;
    }

    void set_peers(std::vector<PeerState> peers) { records.gateway.peers->set(std::move(peers)); }
    std::vector<SessionId> other_ids() const
    {
        std::vector<SessionId> ids;
        for (const Session& other : records.sessions->others.get()) {
            ids.push_back(other.session_id);
        }
        return ids;
    }
    Session current() const { return records.sessions->current.get(); }
    // This node founded a session of its own.
    bool founded() const { return current().session_id == SessionId{kSelf}; }
};

// --- Batches -------------------------------------------------------------------------------------------

struct BatchStep
{
    bool peer_state_busy = false; // another thread holds this node's record during the batch
    bool new_lifecycle = false;   // the lifecycle is stopped and started before the batch
    PeerStateChanges changes;
};

// An audio endpoint that follows a failed membership change in its batch is held back until a
// membership change succeeds. In the first case the held node record makes the first batch fail;
// the second recounts 2 peers and only then calls back with e1, hence the recorded count 2. The
// last case delivers M at once with count 0, as no count has been taken yet.
TEST(ControllerBatches, AudioEndpointsDeferredBehindAFailedMembershipChange)
{
    const EndpointV4 e1{asio::ip::address_v4({10, 0, 0, 1}), 4001};
    const EndpointV4 e2{asio::ip::address_v4({10, 0, 0, 2}), 4002};
    const PeerStateChanges failed_then_n1{SessionMembership{}, AudioEndpoint{node('N'), e1}};
    const PeerStateChanges failed_then_n2{SessionMembership{}, AudioEndpoint{node('M'), e2}};
    const PeerStateChanges membership{SessionMembership{}};
    struct Case
    {
        const char* name;
        std::vector<BatchStep> steps;
        std::vector<AudioCall> delivered;
        bool discarded;
    };
    const std::vector<Case> cases = {
        {"released by the next membership, after the count update",
         {{true, false, failed_then_n1}, {false, false, membership}},
         {{node('N'), e1, 2}},
         false},
        {"of two deferred only the later arrives",
         {{true, false, failed_then_n1}, {true, false, failed_then_n2}, {false, false, membership}},
         {{node('M'), e2, 2}},
         false},
        {"a new lifecycle discards it", {{true, false, failed_then_n1}, {false, true, membership}}, {}, true},
        {"with nothing failed it is delivered at once; the older one stays deferred",
         {{true, false, failed_then_n1},
          {false, false, {AudioEndpoint{node('M'), e2}}},
          {false, false, membership}},
         {{node('M'), e2, 0}, {node('N'), e1, 2}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Two peers in this node's session: a membership change that goes through counts 2.
        rig.set_peers({peer(node('A'), kCurrent), peer(node('B'), kCurrent)});
        rig.run_changes();
        rig.start();
        for (const BatchStep& step : c.steps) {
            // A stop and a start between batches make a new lifecycle while the same task and
            // queue go on.
            if (step.new_lifecycle) {
                ASSERT_TRUE(rig.stop());
                rig.start();
            }
            // Scoped to the step: the record is held while the batch is handled and free again
            // before the next one.
            std::optional<OtherHolder> holder;
            if (step.peer_state_busy) {
                holder.emplace(rig.records.gateway.self_peer_state->mutex());
            }
            rig.batch(step.changes);
        }
        EXPECT_EQ(rig.audio_calls, c.delivered);
        // 0x4e is 'N', the only endpoint still held back in the case that crosses lifecycles.
        EXPECT_EQ(rig.log.count_starting("debug Discarding AudioEndpoint change for peer 0x4e4e4e4e4e4e4e4e "
                                         "deferred in a previous Link lifecycle"),
                  c.discarded ? 1U : 0U);
        // Each busy step carries exactly one endpoint, so the number of deferral lines equals the
        // number of busy steps.
        const auto busy = std::count_if(c.steps.begin(), c.steps.end(),
                                        [](const BatchStep& step) { return step.peer_state_busy; });
        EXPECT_EQ(rig.log.count_starting("debug Deferring AudioEndpoint change for peer "),
                  static_cast<std::size_t>(busy));
    }
}

TEST(ControllerBatches, PeerCountsAndTheTemporarySession)
{
    struct Case
    {
        std::size_t old_count;
        int peers_in_session;
        std::size_t new_count;
        bool founds;
    };
    // Only the fall from a positive count to zero founds a session. A count that was 0 and stays 0
    // does not, or a node that is alone would found again with every event.
    const std::vector<Case> cases = {{2, 0, 0, true}, {0, 0, 0, false}, {0, 3, 3, false}};
    for (const bool left : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (left ? "PeerLeft " : "SessionMembership ") << c.old_count
                                              << " -> " << c.new_count);
            Rig rig;
            // A peer of another session is present in every case and must not be counted.
            std::vector<PeerState> peers{peer(node('Q'), session('Q'))};
            for (int i = 0; i < c.peers_in_session; ++i) {
                peers.push_back(peer(node(static_cast<char>('A' + i)), kCurrent));
            }
            rig.set_peers(peers);
            rig.records.session_peer_count->set(c.old_count);
            rig.records.sessions->others.set({Session{session('Q'), kTimeline, {}}});
            rig.run_changes();
            rig.start();
            rig.batch(left ? PeerStateChanges{PeerLeft{}} : PeerStateChanges{SessionMembership{}});

            EXPECT_EQ(rig.records.session_peer_count->get(), c.new_count);
            EXPECT_EQ(rig.founded(), c.founds);
            EXPECT_EQ(rig.other_ids().empty(), c.founds) << "founding empties the other sessions";
            // The count line is written for a membership change that altered the count. A departed
            // peer updates the count without either line.
            const bool logs_count = !left && c.old_count != c.new_count;
            EXPECT_EQ(rig.log.count(fmt::format("debug Updated session peer count from {} to {}", c.old_count,
                                                c.new_count)),
                      logs_count ? 1U : 0U);
            EXPECT_EQ(rig.log.count(fmt::format("debug SessionMembership: old_count={}, new_count={}",
                                                c.old_count, c.new_count)),
                      left ? 0U : 1U);
        }
    }
}

// The network thread's commit holds the peer list for a moment with every tempo push: a count taken then
// is not a session emptied, so nothing is founded and the peers stay listed.
TEST(ControllerBatches, ABusyPeerListIsNotAnEmptySession)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "PeerLeft" : "SessionMembership");
        Rig rig;
        rig.set_peers({peer(node('A'), kCurrent), peer(node('B'), kCurrent)});
        // With 2 stored, reading the held list as empty would look exactly like the fall from 2 to
        // 0 that founds a session.
        rig.records.session_peer_count->set(2);
        rig.run_changes();
        rig.start();
        {
            OtherHolder holder(rig.records.gateway.peers->mutex());
            rig.batch(left ? PeerStateChanges{PeerLeft{}} : PeerStateChanges{SessionMembership{}});
        }
        EXPECT_EQ(rig.records.session_peer_count->get(), 2U);
        EXPECT_FALSE(rig.founded());
        EXPECT_EQ(rig.records.gateway.peers->get().size(), 2U);
    }
}

TEST(ControllerBatches, ACurrentTimelineNotAheadKeepsTheStoredOneYetTimingAndNodeStateFollow)
{
    Rig rig;
    // The beat origin alone decides. The first timeline has an equal origin and is refused
    // although its tempo and time differ; the later one is a single micro-beat ahead and is
    // adopted although it is slower and its time is earlier.
    const Timeline stored = timeline(120.0, 4'000'000, 1'000);
    rig.records.sessions->current.set(Session{kCurrent, stored, SessionMeasurement{xform(1.0, 0), {}}});
    // Stale copies, so that the timing update and the node-state push are seen.
    rig.records.session_state->set(SessionState{timeline(100.0, 0, 0), xform(1.0, 0), {}});
    rig.run_changes();
    rig.start();

    rig.batch({SessionTimeline{kCurrent, timeline(130.0, 4'000'000, 7'000)}});
    EXPECT_EQ(rig.current().timeline, stored) << "an equal beat origin is not adopted";
    EXPECT_EQ(rig.records.session_state->get().timeline, stored);
    EXPECT_EQ(rig.records.gateway.self_peer_state->get().timeline, stored) << "the node state was pushed";
    EXPECT_TRUE(rig.take_requests().empty()) << "the current session is never measured from here";

    const Timeline ahead = timeline(90.0, 4'000'001, -5);
    rig.batch({SessionTimeline{kCurrent, ahead}});
    EXPECT_EQ(rig.current().timeline, ahead);
    EXPECT_EQ(rig.records.session_state->get().timeline, ahead);
    EXPECT_EQ(rig.log.count_starting("debug updating current session 0x5858585858585858 with timeline "), 1U)
        << "logged once: nothing clears the flag";
    // The refused timeline is logged as received all the same, since the line comes from its
    // arrival and not from its adoption.
    EXPECT_EQ(rig.log.count_starting("debug controller received timeline with tempo: 130 for session: "
                                     "0x5858585858585858"),
              1U);
}

TEST(ControllerBatches, ANewSessionIsAddedAndMeasuredOnceAndASecondTimelineOnlyUpdatesIt)
{
    Rig rig;
    const SessionId y = session('Y');
    // B is listed before A, so the request shows that the choice goes by id and not by place in
    // the list.
    rig.set_peers({peer(node('B'), y), peer(node('A'), y)});
    rig.run_changes();
    rig.start();

    const Timeline first = timeline(128.0, 1'000'000, 0);
    rig.batch({SessionTimeline{y, first}});
    const auto requests = rig.take_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0], (MeasurePeer{peer(node('A'), y), y})) << "no founder: the lowest node id";
    EXPECT_EQ(rig.records.sessions->others.get(), (std::vector<Session>{Session{y, first, {}}}));
    EXPECT_EQ(rig.records.session_state->get().timeline, kTimeline) << "the node still follows its session";

    // A listed session has its timeline replaced in place. Its measurement stays as it was and no
    // second request is made.
    const Timeline second = timeline(129.0, 2'000'000, 0);
    rig.batch({SessionTimeline{y, second}});
    EXPECT_TRUE(rig.take_requests().empty());
    EXPECT_EQ(rig.records.sessions->others.get(), (std::vector<Session>{Session{y, second, {}}}));
    EXPECT_EQ(rig.log.count("info adding session 0x5959595959595959 to other sessions"), 1U);
    EXPECT_EQ(rig.log.count_starting("info updating already seen session 0x5959595959595959 with timeline "),
              1U);
    EXPECT_EQ(rig.log.count("info launching session measurement for session 0x5959595959595959"), 1U);
}

// The founder is the peer whose node id equals the session id: node 'Y' for session 'Y', chosen
// although 'A' and 'C' are lower. Without it the lowest id is taken.
TEST(ControllerBatches, TheMeasuredPeerIsTheFounderElseTheLowestIdElseNone)
{
    const SessionId y = session('Y');
    struct Case
    {
        const char* name;
        std::vector<PeerState> peers;
        std::optional<NodeId> chosen;
    };
    const std::vector<Case> cases = {
        {"the founder, though others have lower ids",
         {peer(node('C'), y), peer(node('Y'), y), peer(node('A'), y)},
         node('Y')},
        {"the lowest id", {peer(node('C'), y), peer(node('A'), y), peer(node('B'), y)}, node('A')},
        {"peers gone: added, not measured", {peer(node('A'), session('Z'))}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.set_peers(c.peers);
        rig.run_changes();
        rig.start();
        rig.batch({SessionTimeline{y, kTimeline}});
        const auto requests = rig.take_requests();
        ASSERT_EQ(requests.size(), c.chosen ? 1U : 0U);
        if (c.chosen) {
            EXPECT_EQ(requests[0].peer.node_id, *c.chosen);
            EXPECT_EQ(requests[0].session_id, y);
        }
        EXPECT_EQ(rig.other_ids(), std::vector<SessionId>{y});
        // The launch is logged before it is known whether there is a peer to measure, so the line
        // also appears in the case without a request.
        EXPECT_EQ(rig.log.count("info launching session measurement for session 0x5959595959595959"), 1U);
    }
}

TEST(ControllerBatches, SessionPeersAreThoseOfTheSessionInNodeIdOrder)
{
    const SessionId y = session('Y');
    // Read as a signed byte 0x80 would be -128 and sort first; as unsigned it is 128 and follows
    // 'C', which is 67. The list is given out of order, with a peer of another session in between.
    PeerList list(std::vector<PeerState>{peer(node('C'), y), peer(node('B'), session('Z')),
                                         peer(session_of(0x80, 0).node_id, y), peer(node('A'), y)});
    const auto found = session_peers(list, y);
    std::vector<NodeId> ids;
    for (const auto& entry : found) {
        ids.push_back(entry.node_id);
    }
    EXPECT_EQ(ids, (std::vector<NodeId>{node('A'), node('C'), session_of(0x80, 0).node_id}))
        << "bytes compared unsigned: 0x80 after 'C'";
    EXPECT_TRUE(session_peers(list, session('Q')).empty());
}

// The stored timestamp is 100: an incoming 100 is refused even though its other fields differ, and
// 101 is taken. The sync flag then decides only whether the client follows; the session state and
// the node's announcement change either way.
TEST(ControllerBatches, StartStopStatesOfTheOwnSessionOnlyWhenLater)
{
    const StartStopState stored{false, Beats{0}, TimeSpan::from_us(100)};
    const StartStopState later{true, Beats{2'000'000}, TimeSpan::from_us(101)};
    const StartStopState equal{true, Beats{2'000'000}, TimeSpan::from_us(100)};
    struct Case
    {
        const char* name;
        SessionId in;
        StartStopState state;
        bool sync;
        bool stored;
        bool client;
    };
    const std::vector<Case> cases = {
        {"another session", session('Y'), later, true, false, false},
        {"an equal timestamp", kCurrent, equal, true, false, false},
        {"later, sync on", kCurrent, later, true, true, true},
        {"later, sync off: stored and announced, the client keeps its own", kCurrent, later, false, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.records.session_state->with([&](SessionState& state) { state.start_stop_state = stored; });
        rig.records.start_stop_sync_enabled->set(c.sync);
        // Values unlike both the stored and the incoming state, so any write to the client would
        // show.
        const ClientStartStopState client_before{false, TimeSpan::from_us(3), TimeSpan::from_us(4)};
        rig.records.client_state->with([&](ClientState& client) { client.start_stop_state = client_before; });
        rig.run_changes();
        rig.start();
        rig.batch({SessionStartStop{c.in, c.state}});

        EXPECT_EQ(rig.records.session_state->get().start_stop_state, c.stored ? c.state : stored);
        EXPECT_EQ(rig.records.gateway.self_peer_state->get().start_stop_state,
                  c.stored ? c.state : StartStopState{})
            << "announced only when stored";
        EXPECT_EQ(rig.records.client_state->get().start_stop_state,
                  c.client ? to_client_start_stop_state(c.state, kTimeline, xform(1.0, 0)) : client_before);
    }
    // The arrival is logged even for another session's state. Beats are printed whole, 2,000,000
    // micro-beats as 2, and the time in microseconds.
    Rig rig;
    rig.run_changes();
    rig.start();
    rig.batch({SessionStartStop{session('Y'), later}});
    EXPECT_EQ(rig.log.count("info controller received start stop state. isPlaying: true, beats: 2, time: 101 "
                            "for session: 0x5959595959595959"),
              1U);
}

// The client's session id stays the one of the session whose timeline it follows, whichever session's
// timeline came in.
TEST(ControllerBatches, AnotherSessionsTimelineLeavesTheClientInItsOwnSession)
{
    Rig rig;
    rig.records.session_state->set(SessionState{timeline(100.0, 0, 0), xform(1.0, 0), {}});
    rig.run_changes();
    rig.start();
    // The other session's beat origin is far ahead, yet it is not compared with the current
    // session's. The node's timing is refreshed from its own session, which replaces the stale 100
    // bpm with 120.
    rig.batch({SessionTimeline{session('Y'), timeline(140.0, 9'000'000, 0)}});
    EXPECT_EQ(rig.records.session_state->get().timeline, kTimeline);
    EXPECT_EQ(rig.records.client_state->get().session_id, kCurrent);
}

TEST(ControllerBatches, ALaunchWaitsForRoomWithTheGateHeldAndAStopEndsTheWait)
{
    Rig rig;
    rig.set_peers({peer(node('A'), session('Y')), peer(node('B'), session('Z'))});
    rig.run_changes();
    rig.start();
    // A placeholder takes the only place in the queue, so the launch for 'Y' has to wait.
    ASSERT_FALSE(rig.request_tx.try_send(MeasurePeer{}).has_value()) << "the request queue is full";

    rig.batch({SessionTimeline{session('Y'), kTimeline}});
    EXPECT_EQ(rig.lifecycle.watch().shared->gate.shared_holders(), 1U) << "the batch waits, holding the gate";
    EXPECT_TRUE(rig.stop()) << "the stop ends the wait";
    EXPECT_EQ(rig.lifecycle.watch().shared->gate.shared_holders(), 0U);
    EXPECT_EQ(rig.take_requests(), std::vector<MeasurePeer>{MeasurePeer{}})
        << "the abandoned request is not sent";

    // The queues and the task outlive the stop, so the next lifecycle measures 'Z' normally, with
    // nothing left over from the abandoned launch.
    rig.start();
    rig.batch({SessionTimeline{session('Z'), kTimeline}});
    const auto requests = rig.take_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].session_id, session('Z'));
}

// --- Joins ---------------------------------------------------------------------------------------------

TEST(ControllerJoins, TheCurrentSessionUpdatesTimingAndNodeStateOnly)
{
    Rig rig;
    // A playing state set beforehand shows whether the join resets it.
    const StartStopState playing{true, Beats{1'000'000}, TimeSpan::from_us(100)};
    rig.records.session_state->with([&](SessionState& state) { state.start_stop_state = playing; });
    rig.records.session_peer_count->set(5); // no peers listed: a recount would give 0
    rig.run_joins();
    rig.start();

    const Timeline joined = timeline(125.0, 3'000'000, 2'000);
    rig.join(Session{kCurrent, joined, SessionMeasurement{xform(1.0, 5'000), {}}});
    const SessionState state = rig.records.session_state->get();
    EXPECT_EQ(state.timeline, joined);
    EXPECT_EQ(state.ghost_xform, xform(1.0, 5'000));
    EXPECT_EQ(state.start_stop_state, playing) << "not reset within the same session";
    EXPECT_EQ(rig.records.gateway.self_peer_state->get().timeline, joined);
    EXPECT_EQ(rig.records.session_peer_count->get(), 5U) << "no recount";
    EXPECT_FALSE(rig.founded());
    EXPECT_EQ(rig.log.count_starting("info joining session"), 0U);
    EXPECT_EQ(rig.log.count("info after joining session 0x5858585858585858, client state tempo is now: 125"),
              1U);
}

// Joining a different session means starting without the old one's start/stop state and counting
// peers again. Before the join the stored count is 3, so a session without peers is a fall to zero
// and the node founds its own, which is why its announced id is then its own and not 'Y'.
TEST(ControllerJoins, AnotherSessionResetsStartStopLogsRecountsAndFoundsWhenEmpty)
{
    const SessionId y = session('Y');
    struct Case
    {
        int peers_of_y;
        std::size_t count;
        bool founds;
    };
    for (const Case& c : std::vector<Case>{{2, 2, false}, {0, 0, true}}) {
        SCOPED_TRACE(c.peers_of_y);
        Rig rig;
        // The peer left behind in the old session must not be part of the new count.
        std::vector<PeerState> peers{peer(node('Q'), kCurrent)};
        for (int i = 0; i < c.peers_of_y; ++i) {
            peers.push_back(peer(node(static_cast<char>('A' + i)), y));
        }
        rig.set_peers(peers);
        rig.records.session_peer_count->set(3);
        rig.records.session_state->with([](SessionState& state) {
            state.start_stop_state = StartStopState{true, Beats{1'000'000}, TimeSpan::from_us(100)};
        });
        rig.run_joins();
        rig.start();

        // 120.5 shows the rounding: half to even would log 120.
        rig.join(Session{y, timeline(120.5, 0, 0), SessionMeasurement{xform(1.0, 0), {}}});
        EXPECT_EQ(rig.log.count("info joining session 0x5959595959595959 with tempo 121"), 1U)
            << "rounded half away from zero";
        EXPECT_EQ(rig.records.session_state->get().start_stop_state, StartStopState{});
        EXPECT_EQ(rig.records.session_peer_count->get(), c.count);
        EXPECT_EQ(rig.founded(), c.founds);
        EXPECT_EQ(rig.records.gateway.self_peer_state->get().session_id, c.founds ? SessionId{kSelf} : y);
    }
}

// The sessions task has already made the session current: the join waits for a node record held
// elsewhere (here by another thread for 5 ms) rather than leave the node in the group it left.
TEST(ControllerJoins, ANodeRecordHeldElsewhereIsWaitedFor)
{
    Rig rig;
    rig.run_joins();
    rig.start();
    const Timeline joined = timeline(140.0, 0, 0);
    {
        // The hold ends by itself after 5 ms. The holder's scope ends only after join() has
        // returned, so leaving that scope could not be the release that the join waits for.
        OtherHolder holder(rig.records.gateway.self_peer_state->mutex(), std::chrono::milliseconds(5));
        rig.join(Session{session('Y'), joined, SessionMeasurement{xform(1.0, 0), {}}});
    }
    EXPECT_EQ(rig.records.gateway.self_peer_state->get().session_id, session('Y'));
    EXPECT_EQ(rig.records.session_state->get().timeline, joined);
    EXPECT_EQ(rig.log.count_starting("info joining session 0x5959595959595959 with tempo 140"), 1U);
}

// A peer that still announces the timeline from before the push does not take the session back.
TEST(ControllerJoins, APeersLateAnnouncementOfThePreviousTimelineAfterATempoPushIsRejected)
{
    Rig rig;
    rig.set_peers({peer(node('A'), kCurrent)});
    rig.run_changes();
    rig.start();

    push_tempo(rig.records, 1.0, 130.0);
    const Timeline pushed = rig.records.session_state->get().timeline;
    ASSERT_EQ(pushed.tempo.value, 130.0);
    ASSERT_EQ(rig.current().timeline, pushed) << "the push gives the current session its timeline";

    // The push moved the beat origin forward, while this timeline still has origin 0. It is
    // therefore not ahead of the stored one and is refused, and the session state, the node's
    // announcement and the client keep 130 bpm.
    rig.batch({SessionTimeline{kCurrent, kTimeline}});
    EXPECT_EQ(rig.current().timeline, pushed);
    EXPECT_EQ(rig.records.session_state->get().timeline, pushed);
    EXPECT_EQ(rig.records.gateway.self_peer_state->get().timeline, pushed);
    EXPECT_EQ(rig.records.client_state->get().timeline.tempo.value, 130.0);
}

// --- Results -------------------------------------------------------------------------------------------

TEST(ControllerResults, TheSwitchRule)
{
    const std::int64_t eps = kSessionEpsilon.count();
    struct Case
    {
        std::int64_t diff_us;
        SessionId measured;
        SessionId current;
        bool switches;
    };
    const SessionId low = session('A');
    const SessionId high = session('Z');
    const SessionId mid = session('M');
    std::vector<Case> cases = {
        {eps + 1, high, mid, true},
        {eps + 1, low, mid, true},
        {eps, high, mid, false},
        {eps, low, mid, false},
        {eps - 1, high, mid, false},
        {eps - 1, low, mid, true},
        {0, high, mid, false},
        {0, low, mid, true},
        {-(eps - 1), high, mid, false},
        {-(eps - 1), low, mid, true},
        {-eps, high, mid, false},
        {-eps, low, mid, false},
        // The first differing byte decides, compared unsigned.
        {0, session_of(0x80, 0x00), session_of(0x7f, 0xff), false},
        {0, session_of(0x7f, 0xff), session_of(0x80, 0x00), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "d=" << c.diff_us << " measured=" << fmt_node_id_hex(c.measured)
                                          << " current=" << fmt_node_id_hex(c.current));
        Rig rig;
        // The node's own state and the current session must name the same session, as they do when
        // the node runs.
        rig.records.gateway.self_peer_state->with([&](PeerState& self) { self.session_id = c.current; });
        rig.records.sessions->current.set(
            Session{c.current, kTimeline, SessionMeasurement{xform(1.0, 0), {}}});
        const Timeline theirs = timeline(133.0, 7'000'000, 0);
        rig.records.sessions->others.set({Session{c.measured, theirs, {}}});
        rig.run_sessions();
        rig.start();

        // The current transform is the identity and the measured one has slope 1, so the intercept
        // is the difference itself: at host time 10 s they read 10,000,000 and 10,000,000 +
        // diff_us.
        rig.result(c.measured, xform(1.0, c.diff_us));
        const auto joins = rig.take_joins();
        EXPECT_EQ(rig.current().session_id, c.switches ? c.measured : c.current);
        EXPECT_EQ(joins.size(), c.switches ? 1U : 0U);
        // The manual clock's sleepers are the re-measurement timers, so their number tells whether
        // one is running.
        EXPECT_EQ(rig.clock->sleepers(), c.switches ? 1U : 0U) << "a winner is re-measured";
        EXPECT_EQ(rig.log.count(fmt::format("debug Ghost time comparison: current=10000000 us, new={} us, "
                                            "diff={} us, eps=500000 us",
                                            10'000'000 + c.diff_us, c.diff_us)),
                  1U);
        if (c.switches) {
            EXPECT_EQ(joins[0].session_id, c.measured);
            EXPECT_EQ(joins[0].timeline, theirs);
            // The joined session keeps its own timeline and gains the transform just measured,
            // stamped with the host time of the result.
            EXPECT_EQ(joins[0].measurement,
                      (SessionMeasurement{xform(1.0, c.diff_us), TimeSpan::from_us(10'000'000)}));
            EXPECT_EQ(
                rig.log.count(fmt::format("info Session {} wins over current session (ghost_diff={} us, "
                                          "tempo=133), switching!",
                                          fmt_node_id_hex(c.measured), c.diff_us)),
                1U);
        } else {
            EXPECT_EQ(rig.log.count(fmt::format("debug Session {} does not win over current session "
                                                "(ghost_diff={} us), staying with current",
                                                fmt_node_id_hex(c.measured), c.diff_us)),
                      1U);
        }
    }
}

TEST(ControllerResults, AWinSwapsTheWinnerAndTheCurrentSessionInTheList)
{
    Rig rig;
    const Session before = rig.current();
    rig.records.sessions->others.set(
        {Session{session('A'), kTimeline, {}}, Session{session('Z'), kTimeline, {}}});
    rig.set_peers({peer(node('B'), session('A'))});
    rig.run_sessions();
    rig.start();

    // Both ghost times are equal, so the ids decide, and 'A' is lower than 'X'.
    rig.result(session('A'), xform(1.0, 0));
    EXPECT_EQ(rig.current().session_id, session('A'));
    const auto others = rig.records.sessions->others.get();
    ASSERT_EQ(others.size(), 2U) << "the same length";
    EXPECT_EQ(others[0], before) << "the session that was current takes the winner's place";
    EXPECT_EQ(others[1].session_id, session('Z'));
    ASSERT_EQ(rig.take_joins().size(), 1U);

    // The request one period later is for the winner, now the current session, and goes to its
    // lowest peer because its founder is not listed.
    rig.advance(kRemeasurementPeriod);
    const auto requests = rig.take_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0], (MeasurePeer{peer(node('B'), session('A')), session('A')}));
}

TEST(ControllerResults, TheCurrentSessionMeasuredIsRefreshedAndRejoinedAndItsRemeasurementUntouched)
{
    Rig rig;
    rig.set_peers({peer(node('A'), kCurrent)});
    rig.run_sessions();
    rig.start();
    // A default transform stands for a failed measurement.
    rig.result(kCurrent, GhostXForm{}); // a failure of the current session starts its re-measurement
    ASSERT_EQ(rig.clock->sleepers(), 1U);
    rig.advance(20s);

    rig.result(kCurrent, xform(1.0, 7));
    // 10 s at the start plus the 20 s advanced gives the 30 s timestamp. A result for the current
    // session is stored and joined without being compared with itself.
    const Session refreshed = rig.current();
    EXPECT_EQ(refreshed.measurement, (SessionMeasurement{xform(1.0, 7), TimeSpan::from_us(30'000'000)}));
    EXPECT_EQ(rig.take_joins(), std::vector<Session>{refreshed});
    EXPECT_EQ(rig.log.count_starting("debug Ghost time comparison"), 0U);

    rig.advance(10s);
    EXPECT_EQ(rig.take_requests().size(), 1U) << "the re-measurement kept its time: 30 s after it started";
}

// Both peers of the failed session go, A and D, while the others keep their order. The node's own
// session is not touched, and no timer is started, so a failed session that is not current is not
// tried again from here.
TEST(ControllerResults, AFailedOtherSessionIsForgottenWithItsPeers)
{
    Rig rig;
    const Session current = rig.current();
    rig.records.sessions->others.set(
        {Session{session('Y'), kTimeline, {}}, Session{session('Z'), kTimeline, {}}});
    rig.set_peers({peer(node('A'), session('Y')), peer(node('B'), session('Z')), peer(node('C'), kCurrent),
                   peer(node('D'), session('Y'))});
    rig.run_sessions();
    rig.start();

    rig.result(session('Y'), GhostXForm{});
    EXPECT_EQ(rig.other_ids(), std::vector<SessionId>{session('Z')});
    EXPECT_EQ(rig.records.gateway.peers->get(),
              (std::vector<PeerState>{peer(node('B'), session('Z')), peer(node('C'), kCurrent)}));
    EXPECT_EQ(rig.current(), current);
    EXPECT_TRUE(rig.take_joins().empty());
    EXPECT_EQ(rig.clock->sleepers(), 0U);
    EXPECT_EQ(rig.log.count("info session 0x5959595959595959 measurement failed"), 1U);
}

TEST(ControllerResults, AFailedCurrentSessionIsMeasuredAgainOnePeriodLater)
{
    Rig rig;
    const Session current = rig.current();
    rig.set_peers({peer(node('A'), kCurrent)});
    rig.run_sessions(10s);
    rig.start();

    rig.result(kCurrent, GhostXForm{});
    EXPECT_EQ(rig.current(), current);
    // One microsecond short of the period nothing may be sent; the next microsecond completes it.
    rig.advance(10s - 1us);
    EXPECT_TRUE(rig.take_requests().empty());
    rig.advance(1us);
    EXPECT_EQ(rig.take_requests(),
              (std::vector<MeasurePeer>{MeasurePeer{peer(node('A'), kCurrent), kCurrent}}));
    rig.advance(10s);
    EXPECT_EQ(rig.take_requests().size(), 1U) << "and every period after the last launch";
}

TEST(ControllerResults, WhatCountsAsAFailure)
{
    struct Case
    {
        GhostXForm measured;
        bool failed;
    };
    // A failure is a slope and an intercept that both equal zero. -0.0 equals 0.0 and so fails;
    // NaN equals nothing and so does not; a zero slope with an intercept of 1 us is a result.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{
             {GhostXForm{}, true}, {xform(-0.0, 0), true}, {xform(nan, 0), false}, {xform(0.0, 1), false}}) {
        SCOPED_TRACE(c.measured.slope);
        Rig rig;
        rig.run_sessions();
        rig.start();
        // A session neither current nor listed: nothing but the lines.
        rig.result(session('Y'), c.measured);
        EXPECT_EQ(rig.log.count("info session 0x5959595959595959 measurement failed"), c.failed ? 1U : 0U);
        EXPECT_EQ(
            rig.log.count_starting("info session 0x5959595959595959 measurement completed with result ("),
            c.failed ? 0U : 1U);
        EXPECT_EQ(
            rig.log.count("debug Current session: 0x5858585858585858, measured session: 0x5959595959595959"),
            c.failed ? 0U : 1U);
        EXPECT_TRUE(rig.take_joins().empty());
        EXPECT_EQ(rig.clock->sleepers(), 0U);
    }
}

// 'A' wins at host 10 s and would be measured again at 40 s. 'B' wins at 20 s, being 2 s ahead,
// which outweighs its higher id, and is due at 50 s. The advance to 40 s must therefore give
// nothing, and the one to 50 s a single request for 'B'.
TEST(ControllerResults, NeverTwoRemeasurementTasks)
{
    Rig rig;
    rig.records.sessions->others.set(
        {Session{session('A'), kTimeline, {}}, Session{session('B'), kTimeline, {}}});
    rig.set_peers({peer(node('A'), session('A')), peer(node('B'), session('B'))});
    rig.run_sessions();
    rig.start();

    rig.result(session('A'), xform(1.0, 0)); // A wins on its id
    ASSERT_EQ(rig.take_joins().size(), 1U);
    rig.advance(10s);
    rig.result(session('B'), xform(1.0, 2'000'000)); // B runs 2 s ahead of A
    ASSERT_EQ(rig.current().session_id, session('B'));
    ASSERT_EQ(rig.take_joins().size(), 1U);
    EXPECT_EQ(rig.clock->sleepers(), 1U);

    rig.advance(20s);
    EXPECT_TRUE(rig.take_requests().empty()) << "A's re-measurement was stopped";
    rig.advance(10s);
    EXPECT_EQ(rig.take_requests(),
              (std::vector<MeasurePeer>{MeasurePeer{peer(node('B'), session('B')), session('B')}}));
}

TEST(ControllerResults, WorkOfAnEarlierLifecycleIsDropped)
{
    Rig rig;
    rig.records.sessions->others.set(
        {Session{session('A'), kTimeline, {}}, Session{session('Z'), kTimeline, {}}});
    rig.set_peers({peer(node('A'), session('A'))});
    rig.run_sessions();
    rig.start();
    rig.result(session('A'), xform(1.0, 0));
    ASSERT_EQ(rig.take_joins().size(), 1U);
    ASSERT_EQ(rig.clock->sleepers(), 1U);

    ASSERT_TRUE(rig.stop());
    EXPECT_EQ(rig.clock->sleepers(), 0U) << "the re-measurement ends with its lifecycle";
    // This result would win if it were handled, being 2 s ahead, so 'A' remaining current shows
    // that it was thrown away and not merely lost the comparison.
    EXPECT_FALSE(rig.results.try_send(MeasurementResult{session('Z'), xform(1.0, 2'000'000)}).has_value());
    settle(rig.io);
    rig.start();
    settle(rig.io);
    EXPECT_EQ(rig.current().session_id, session('A')) << "the result queued while stopped was discarded";
    EXPECT_EQ(rig.log.count_starting("info session 0x5a5a5a5a5a5a5a5a measurement"), 0U);

    // A full period passes in the new lifecycle; a timer that had survived the stop would have
    // sent its request by then.
    rig.advance(kRemeasurementPeriod);
    EXPECT_TRUE(rig.take_requests().empty()) << "nothing of the earlier lifecycle comes back";
}

TEST(ControllerResults, ClosedQueues)
{
    Rig rig;
    rig.records.sessions->others.set({Session{session('A'), kTimeline, {}}});
    rig.set_peers({peer(node('B'), session('B'))});
    rig.run_changes();
    rig.run_sessions();
    rig.start();
    // Dropping the receiving end closes the join queue. The switch is made in the records before
    // the join is sent, so it stands even though the send fails.
    rig.joined.reset();

    rig.result(session('A'), xform(1.0, 0));
    EXPECT_EQ(rig.current().session_id, session('A')) << "the switch stays";
    EXPECT_EQ(rig.log.count("debug Failed to send session join event: channel closed"), 1U);
    EXPECT_EQ(rig.clock->sleepers(), 1U) << "and its re-measurement starts all the same";

    rig.requests.reset();
    settle(rig.io);
    EXPECT_EQ(rig.clock->sleepers(), 0U) << "the re-measurement ends with the request queue";
    rig.batch({SessionTimeline{session('B'), kTimeline}});
    EXPECT_EQ(rig.log.count("debug measurement request receiver closed: channel closed"), 1U);
    // 'X' stands first because it took the place of 'A' in the swap; 'B' was added after it.
    EXPECT_EQ(rig.other_ids(), (std::vector<SessionId>{session('X'), session('B')}))
        << "the new session stays listed, unmeasured";

    // Replacing the test's sender closes the queue, which ends the sessions task.
    rig.results = qm::io::QueueSender<MeasurePeerEvent>(nullptr);
    settle(rig.io);
    EXPECT_EQ(rig.log.count("debug measure peer event channel closed"), 1U);
}

// --- Many sessions -------------------------------------------------------------------------------------

TEST(ControllerManySessions, FiftySessionsInOneBatchAreEachMeasuredOnceOneAtATime)
{
    // The batch task launches one measurement and then waits for room, while the test answers each
    // request through the sessions task. Both tasks work on the same records at the same time, so
    // this checks that neither loses entries of the other.
    Rig rig;
    std::vector<PeerState> peers;
    PeerStateChanges batch;
    std::vector<SessionId> ids;
    // The second byte rises with i, so the ids ascend in batch order, and each session's only peer
    // is its founder.
    for (std::uint8_t i = 0; i < 50; ++i) {
        const SessionId id = session_of(0x01, static_cast<std::uint8_t>(0x20 + i));
        ids.push_back(id);
        peers.push_back(peer(id.node_id, id));
        batch.emplace_back(SessionTimeline{id, timeline(100.0 + i, i, 0)});
    }
    rig.set_peers(peers);
    rig.run_changes();
    rig.run_sessions();
    rig.start();
    rig.batch(batch);

    std::vector<SessionId> measured;
    // The bound lies above the 50 expected requests, so a request sent again would show in the
    // list below instead of keeping the loop going.
    for (int step = 0; step < 100; ++step) {
        EXPECT_LE(rig.requests->size(), 1U);
        auto request = rig.requests->try_receive();
        if (!request) {
            break;
        }
        const SessionId id = std::get<MeasurePeer>(*request).session_id;
        measured.push_back(id);
        if (measured.size() == 25) {
            // The push comes halfway, while the batch is still waiting with 25 launches to go, so
            // the rest of the batch and of the results runs after it and must not bring the old
            // tempo back.
            push_tempo(rig.records, 2.0, 140.0);
        }
        settle(rig.io);
        // Taking one request makes room for exactly one more, until the fiftieth leaves the queue
        // empty.
        EXPECT_EQ(rig.requests->size(), measured.size() < 50 ? 1U : 0U) << "the next launch waited for room";
        // Measured 1 s behind: no switch.
        rig.result(id, xform(1.0, -1'000'000));
    }
    // The order is that of the batch: a waiting launch is neither overtaken nor dropped. All 50
    // sessions stay listed, since a measured session that does not win is kept.
    EXPECT_EQ(measured, ids);
    EXPECT_EQ(rig.other_ids(), ids);
    EXPECT_EQ(rig.current().session_id, kCurrent);
    EXPECT_EQ(rig.records.session_state->get().timeline.tempo.value, 140.0) << "the push was kept";
    EXPECT_EQ(rig.current().timeline.tempo.value, 140.0);
    EXPECT_EQ(rig.log.count_starting("info launching session measurement"), 50U);
}

} // namespace
