// Timing between the controller's records: which peer timelines a session adopts (with their log lines),
// the session timing and its tempo callback, the node's own temporary session (also while another thread
// holds a record for a moment), the node-state push and its signal, and the audio-endpoint callback.
#include "net/link/node/session_timing.hpp"

#include "support/other_holder.hpp"
#include "timing_rig.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qm::link;
using namespace qm::link::testing;
using namespace std::chrono_literals;
using qm::test::OtherHolder;

namespace {

TEST(LinkIso8601Duration, SecondsWithTheirFractionAndSign)
{
    // Zero has its own form, the sign stands before the P, and trailing zeros of the fraction are
    // dropped: 1'500'000'000 ns gives PT1.5S, while 1 ns needs all nine digits.
    const struct
    {
        std::int64_t ns;
        const char* text;
    } rows[] = {
        {0, "P0D"},
        {1'500'000'000, "PT1.5S"},
        {-250'000'000, "-PT0.25S"},
        {1'000'000'000, "PT1S"},
        {-3'000'000'000, "-PT3S"},
        {1'000, "PT0.000001S"},
        {12'345'678'000, "PT12.345678S"},
        {1, "PT0.000000001S"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(iso8601_duration(TimeSpan::from_ns(row.ns)), row.text) << static_cast<long long>(row.ns);
    }
}

// The beat origin alone decides, and it must be strictly greater: an equal origin of 1'000'000
// micro-beats is rejected although its tempo differs, and one micro-beat more is enough to adopt.
TEST(LinkSessionTimeline, AdoptsOnlyAGreaterBeatOriginWhateverItsTempo)
{
    qm::test::LogCapture log{{qm::log::target_logger(kControllerLogTarget)}};
    // The measurement values are not defaults, so that the comparison below would notice an
    // adoption that reset them.
    const Session before{session('A'), timeline(120.0, 1'000'000, 0), {{1.0, us(7)}, us(8)}};
    const struct
    {
        Timeline incoming;
        bool adopted;
        // The log text rounds the tempo to whole bpm (500.4 to 500, 120.5 to 121), prints
        // micro-beats as beats (1'000'001 as 1.000001) and gives the time origin as an ISO 8601
        // duration. The session id is the letter A, 0x41, eight times.
        const char* line;
    } rows[] = {
        {timeline(90.0, 1'000'000, 5), false,
         "debug [rejecting] updating peer timeline with beat origin: 1. current timeline beat origin: 1"},
        {timeline(500.4, 1'000'001, -250'000), true,
         "info [adopting] updating peer timeline for session 0x4141414141414141 (bpm: 500, beat origin: "
         "1.000001, time: origin: -PT0.25S)"},
        {timeline(120.5, 2'500'000, 1'500'000), true,
         "info [adopting] updating peer timeline for session 0x4141414141414141 (bpm: 121, beat origin: 2.5, "
         "time: origin: PT1.5S)"},
        {timeline(4000.0, 3'000'000, 0), true,
         "info [adopting] updating peer timeline for session 0x4141414141414141 (bpm: 4000, beat origin: 3, "
         "time: origin: P0D)"},
        {timeline(120.0, -2'000'000, 0), false,
         "debug [rejecting] updating peer timeline with beat origin: -2. current timeline beat origin: 1"},
    };
    for (const auto& row : rows) {
        const Session after = update_session_timeline(before, row.incoming);
        // Starting from a copy of the old session shows that the id and measurement survive and
        // that nothing but the timeline may change. The 4000 bpm row is stored as it came, since
        // clamping belongs to update_session_timing.
        Session expected = before;
        if (row.adopted) {
            expected.timeline = row.incoming; // unclamped
        }
        EXPECT_EQ(after, expected) << row.line;
        // The log is shared by the rows, and a count of one works because their lines all differ.
        EXPECT_EQ(log.count(row.line), 1U) << row.line;
    }
}

// Both records start at 120 bpm with an identity transform, so a test can tell a stored change
// from a skipped one. The callback writes into this fixture, which makes the length of tempo_calls
// the number of calls.
struct LinkSessionTiming : TimingRig
{
    std::vector<double> tempo_calls;

    void SetUp() override
    {
        records.session_state->set(SessionState{timeline(120.0, 0, 0), GhostXForm{1.0, us(0)}, {}});
        records.client_state->set(ClientState{timeline(120.0, 0, 0), session('C'), {}});
        records.tempo_callback->set(std::make_shared<TempoCallback>(
            std::function<void(double)>([this](double bpm) { tempo_calls.push_back(bpm); })));
    }
};

TEST_F(LinkSessionTiming, ClampsTheTempoAndCallsTheCallbackOnlyForAChange)
{
    const GhostXForm xform{1.0, us(0)};
    // 1200 bpm is above the upper limit, so 999 is what must reach the session state, the client
    // state and the callback alike.
    update_session_timing(records, timeline(1200.0, 0, 0), xform, session('S'), LockWait::attempt);
    const SessionState session_after = records.session_state->get();
    const ClientState client_after = records.client_state->get();
    EXPECT_EQ(session_after.timeline, timeline(999.0, 0, 0));
    EXPECT_EQ(client_after.timeline.tempo, Tempo{999.0});
    EXPECT_EQ(client_after.session_id, session('S'));
    EXPECT_EQ(tempo_calls, std::vector<double>{999.0});

    // The same timing again, and then under another session id: nothing moves, nothing is called.
    update_session_timing(records, timeline(1200.0, 0, 0), xform, session('S'), LockWait::attempt);
    // Neither the clamped timeline nor the transform differs from what is stored, so the whole
    // update is skipped, including the new session id: the client stays in session S. The repeated
    // 1200 bpm above shows that the comparison uses the clamped tempo; compared raw, it would look
    // like a change each time.
    update_session_timing(records, timeline(999.0, 0, 0), xform, session('T'), LockWait::attempt);
    EXPECT_EQ(records.session_state->get(), session_after);
    EXPECT_EQ(records.client_state->get(), client_after);
    EXPECT_EQ(tempo_calls, std::vector<double>{999.0});

    // A new transform at the same tempo is stored but calls nothing.
    update_session_timing(records, timeline(999.0, 0, 0), GhostXForm{1.0, us(-5)}, session('T'),
                          LockWait::attempt);
    EXPECT_EQ(records.session_state->get().ghost_xform, (GhostXForm{1.0, us(-5)}));
    // The changed transform lets the update through, and with it the session id T that was passed
    // over before.
    EXPECT_EQ(records.client_state->get().session_id, session('T'));
    EXPECT_EQ(tempo_calls, std::vector<double>{999.0});
}

// The session's start/stop state reaches the client when sync is on and the session has one. A
// default StartStopState counts as having none, and in both other rows the client keeps its own.
TEST_F(LinkSessionTiming, PassesTheStartStopStateOnlyWithSyncAndAState)
{
    const ClientStartStopState client_own{true, us(7), us(8)};
    const StartStopState playing{true, Beats{2'000'000}, us(3'000'000)};
    const struct
    {
        bool sync;
        StartStopState session;
        bool passed;
    } rows[] = {
        {false, playing, false},
        {true, StartStopState{}, false},
        {true, playing, true},
    };
    // The tempo rises with each row (130, 131, 132) because a timing equal to the stored one would
    // be skipped, and the row would then prove nothing about the start/stop state.
    int tempo = 130;
    for (const auto& row : rows) {
        records.start_stop_sync_enabled->set(row.sync);
        records.session_state->with([&](SessionState& s) { s.start_stop_state = row.session; });
        // Put back for each row, so that a state passed on in one row could not be mistaken for
        // the client's own in the next.
        records.client_state->with([&](ClientState& c) { c.start_stop_state = client_own; });
        const Timeline next = timeline(tempo++, 0, 0);
        const GhostXForm xform{1.0, us(-1'000'000)};
        update_session_timing(records, next, xform, session('S'), LockWait::attempt);
        // Beats and ghost time in the session's state are turned into the client's terms with the
        // new timeline and transform, not with the ones stored before the call.
        const ClientStartStopState expected =
            row.passed ? to_client_start_stop_state(row.session, next, xform) : client_own;
        EXPECT_EQ(records.client_state->get().start_stop_state, expected) << row.sync;
    }
}

TEST_F(LinkSessionTiming, AHeldSessionStateSkipsOneTryAndIsWaitedForOnTheIoThread)
{
    {
        // The mutex stays taken for the whole call, so the attempt gives up and neither stores
        // anything nor calls the callback. The block ends before the record is read back.
        OtherHolder holder(records.session_state->mutex());
        update_session_timing(records, timeline(90.0, 0, 0), GhostXForm{1.0, us(0)}, session('S'),
                              LockWait::attempt);
    }
    EXPECT_EQ(records.session_state->get().timeline, timeline(120.0, 0, 0));
    EXPECT_TRUE(tempo_calls.empty());

    {
        // Here the holder lets go after 5 ms. The waiting call can return inside this block only
        // because of that, and its update then lands in full.
        OtherHolder holder(records.session_state->mutex(), 5ms);
        update_session_timing(records, timeline(90.0, 0, 0), GhostXForm{1.0, us(0)}, session('S'),
                              LockWait::wait);
    }
    EXPECT_EQ(records.session_state->get().timeline, timeline(90.0, 0, 0));
    EXPECT_EQ(tempo_calls, std::vector<double>{90.0});
}

// The exception must not reach the caller, nor undo the timing that the callback was being told
// about.
TEST_F(LinkSessionTiming, AThrowingTempoCallbackIsLoggedAndTheTimingStays)
{
    records.tempo_callback->set(std::make_shared<TempoCallback>(
        std::function<void(double)>([](double) { throw std::runtime_error("boom"); })));
    update_session_timing(records, timeline(90.0, 0, 0), GhostXForm{1.0, us(0)}, session('S'),
                          LockWait::wait);
    EXPECT_EQ(records.session_state->get().timeline, timeline(90.0, 0, 0));
    EXPECT_EQ(log.count("warning Failed to call the tempo callback: boom"), 1U);
}

// The node in a session of peers: 133 bpm, ghost time 2 s behind host time, playing.
struct LinkTemporarySession : TimingRig
{
    // With the transform below, ghost time is host time minus 2 s. Were the host time 5 s, ghost
    // time would be 3 s and the session would stand at beat 4 + 3 * 133 / 60 = 10.65.
    const Timeline old_timeline = timeline(133.0, 4'000'000, 0);
    const GhostXForm old_xform{1.0, us(-2'000'000)};
    // The client's timeline has other origins than the session's, so each has to keep its own beat
    // through the change.
    const Timeline old_client = timeline(133.0, 1'500'000, 3'000'000);

    void SetUp() override
    {
        records.session_state->set(SessionState{old_timeline, old_xform, {true, Beats{1}, us(5)}});
        records.client_state->set(ClientState{old_client, session('Z'), {}});
        records.gateway.self_peer_state->set(peer('N', 'Z', old_timeline));
        records.sessions->current.set(Session{session('Z'), old_timeline, {old_xform, us(1)}});
        // Another session and a peer are present so that expect_founded can see both lists being
        // emptied.
        records.sessions->others.set({Session{session('Q'), {}, {}}});
        records.gateway.peers->set({peer('P', 'Z')});
    }

    // `times`: how many foundings of this session the log holds by now.
    void expect_founded(const NodeId& id, std::size_t times = 1)
    {
        // A founded session takes the node's own id as its session id.
        const SessionId founded{id};
        const TimeSpan now = us(kNow);
        // The intercept is minus the present host time, so ghost time restarts at 0 in the moment
        // of founding.
        const GhostXForm xform{1.0, -now};
        // The beat the old session has reached at this moment becomes the new beat origin, at
        // ghost time 0. That keeps the beat running on without a jump while ghost time restarts.
        const Timeline expected{Tempo{133.0}, to_beats(old_timeline, host_to_ghost(old_xform, now)), us(0)};
        EXPECT_EQ(records.session_state->get(), (SessionState{expected, xform, {}}));

        const ClientState client = records.client_state->get();
        EXPECT_EQ(client.timeline.tempo, Tempo{133.0});
        // The client's timeline is compared by the beat it yields now, not field by field, and one
        // micro-beat is allowed for rounding in the conversions.
        EXPECT_LE(std::llabs((to_beats(client.timeline, now) - to_beats(old_client, now)).value), 1);
        EXPECT_EQ(client.session_id, founded);
        EXPECT_EQ(client.start_stop_state, ClientStartStopState{});

        const PeerState self = records.gateway.self_peer_state->get();
        EXPECT_EQ(self.node_id, id);
        EXPECT_EQ(self.session_id, founded);
        EXPECT_EQ(self.timeline, expected);
        EXPECT_EQ(self.start_stop_state, StartStopState{});
        // The ping responder reads these two cells for its pongs, so they have to change along
        // with the records, or pongs would go on announcing the old session.
        EXPECT_EQ(records.gateway.responder_session_id->get(), founded);
        EXPECT_EQ(records.gateway.responder_ghost_xform->get(), xform);

        EXPECT_EQ(records.sessions->current.get(), (Session{founded, expected, {xform, now}}));
        EXPECT_TRUE(records.sessions->others.get().empty());
        EXPECT_TRUE(records.gateway.peers->get().empty());
        EXPECT_EQ(log.count("info initializing temporary session " + fmt_node_id_hex(founded) +
                            " with timeline " + debug_string(expected) +
                            " (preserving NodeId: " + fmt_node_id_hex(id) + ")"),
                  times);
    }
};

TEST_F(LinkTemporarySession, KeepsTheBeatAndTempoAndRestartsGhostTimeUnderTheNodeId)
{
    init_temporary_session(records);
    expect_founded(node('N'));
    EXPECT_TRUE(state_change_raised());
}

TEST_F(LinkTemporarySession, WaitsForARecordAnotherThreadHoldsForAMoment)
{
    // These are references to the live mutexes in the records, so each row blocks a different step
    // of the founding.
    const struct
    {
        const char* record;
        std::mutex& mutex;
    } rows[] = {
        {"session state", records.session_state->mutex()},
        {"client state", records.client_state->mutex()},
        {"node record", records.gateway.self_peer_state->mutex()},
    };
    std::size_t founded = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        // Run again by hand because the previous row left a founded session behind. It puts back
        // the old one but not the log, which is why the expected number of log lines grows by one
        // per row.
        SetUp();
        {
            OtherHolder holder(row.mutex, 5ms);
            init_temporary_session(records);
        }
        expect_founded(node('N'), ++founded);
    }
}

TEST_F(LinkTemporarySession, DrawsANodeIdWhenNoneIsStored)
{
    // A default PeerState carries the empty NodeId, which stands for no id stored.
    records.gateway.self_peer_state->set(PeerState{});
    init_temporary_session(records);
    // The drawn id cannot be predicted, so it is read from the record and then expected in every
    // place where a founding uses it.
    const NodeId drawn = records.gateway.self_peer_state->get().node_id;
    EXPECT_NE(drawn, NodeId{});
    expect_founded(drawn);
}

struct LinkNodeStatePush : TimingRig
{
    const EndpointV4 measurement{boost::asio::ip::address_v4::any(), 40123};
    const SessionState session_state{timeline(128.0, 3'000'000, -4), GhostXForm{1.0, us(-9)},
                                     StartStopState{true, Beats{5}, us(6)}};

    void SetUp() override
    {
        records.measurement_endpoint = measurement;
        records.session_state->set(session_state);
        // The node record starts without the session's timeline, start/stop state or endpoint, so
        // whatever turns up in it came from the push.
        records.gateway.self_peer_state->set(peer('N', 'S'));
    }
};

TEST_F(LinkNodeStatePush, FillsTheAnnouncedStateAndRaisesTheSignalOnlyForAChange)
{
    update_gateway_node_state(records, LockWait::attempt);
    PeerState expected = peer('N', 'S', session_state.timeline);
    expected.start_stop_state = session_state.start_stop_state;
    expected.measurement_endpoint = measurement;
    EXPECT_EQ(records.gateway.self_peer_state->get(), expected);
    EXPECT_EQ(records.gateway.responder_session_id->get(), session('S'));
    EXPECT_EQ(records.gateway.responder_ghost_xform->get(), session_state.ghost_xform);
    EXPECT_TRUE(state_change_raised());

    // The same state again stores nothing new and must not raise the signal. The earlier
    // state_change_raised() has to have taken the first signal, or this check would still see it.
    update_gateway_node_state(records, LockWait::wait);
    EXPECT_EQ(records.gateway.self_peer_state->get(), expected);
    EXPECT_FALSE(state_change_raised());
}

TEST_F(LinkNodeStatePush, AHeldRecordPushesNothingOnOneTry)
{
    // The push needs both records, so holding either one is enough to stop it. The checks below
    // look at the responder cells too, because a push that stopped halfway could leave them ahead
    // of the node record.
    for (std::mutex* held : {&records.session_state->mutex(), &records.gateway.self_peer_state->mutex()}) {
        {
            OtherHolder holder(*held);
            update_gateway_node_state(records, LockWait::attempt);
        }
        EXPECT_EQ(records.gateway.self_peer_state->get(), peer('N', 'S'));
        EXPECT_EQ(records.gateway.responder_session_id->get(), SessionId{});
        EXPECT_FALSE(state_change_raised());
    }
}

struct LinkAudioEndpointCallback : TimingRig
{
};

TEST_F(LinkAudioEndpointCallback, GetsThePeerAndEndpoint)
{
    // An empty callback slot is a normal state and must be tolerated.
    notify_audio_endpoint_callback(records, node('P'), std::nullopt); // no callback: nothing happens

    std::vector<std::pair<NodeId, std::optional<EndpointV4>>> calls;
    records.audio_endpoint_callback->set(std::make_shared<AudioEndpointCallback>(
        [&](const NodeId& peer_id, const std::optional<EndpointV4>& endpoint) {
            calls.emplace_back(peer_id, endpoint);
        }));
    const EndpointV4 endpoint{boost::asio::ip::make_address_v4("192.168.1.7"), 9000};
    notify_audio_endpoint_callback(records, node('P'), endpoint);
    // An absent endpoint is passed on to the callback as nullopt; the call is not left out.
    notify_audio_endpoint_callback(records, node('R'), std::nullopt);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0], std::make_pair(node('P'), std::optional<EndpointV4>(endpoint)));
    EXPECT_EQ(calls[1], std::make_pair(node('R'), std::optional<EndpointV4>()));

    records.audio_endpoint_callback->set(std::make_shared<AudioEndpointCallback>(
        [](const NodeId&, const std::optional<EndpointV4>&) { throw std::runtime_error("gone"); }));
    // As with the tempo callback, an exception ends in a warning and does not reach the caller.
    notify_audio_endpoint_callback(records, node('P'), endpoint);
    EXPECT_EQ(log.count("warning Failed to call the audio endpoint callback: gone"), 1U);
}

} // namespace
