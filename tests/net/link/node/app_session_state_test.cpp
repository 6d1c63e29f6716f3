// The tempo push: the capture (also of a client state another thread holds), the tempo and beat edits
// with hand-worked numbers, the commit's cases (nothing changed, clamping, the new session timeline and
// where it goes, a busy session state, start/stop changes) and a whole push.
#include "net/link/node/app_session_state.hpp"

#include "support/other_holder.hpp"
#include "timing_rig.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace qm::link;
using namespace qm::link::testing;
using namespace std::chrono_literals;
using qm::test::OtherHolder;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both snapshots start equal, so a later difference between them comes from the edit under test
// alone.
AppSessionState state_at(const Timeline& line)
{
    const AppSessionSnapshot snapshot{line, false, us(0)};
    return AppSessionState{snapshot, snapshot, true};
}

// At 1 s the 120 bpm line reads beat 2, and each new tempo must still read 2 there, so the time
// origin moves by the length of two beats. At 20 bpm two beats last 6 s: 1 s - 6 s = -5 s. At 999
// bpm they last 120,120 us: 1,000,000 - 120,120 = 879,880. At 120 bpm nothing moves.
TEST(LinkAppSessionState, SetTempoClampsAndKeepsTheBeatAtItsTime)
{
    const TimeSpan at = us(1'000'000);
    const struct
    {
        double bpm;
        double tempo;
        std::int64_t time_origin;
    } rows[] = {
        {10.0, 20.0, -5'000'000}, {1500.0, 999.0, 879'880}, {120.0, 120.0, 0}, {60.0, 60.0, -1'000'000}};
    for (const auto& row : rows) {
        AppSessionState state = state_at(timeline(120.0, 0, 0));
        set_tempo(state, at, row.bpm);
        EXPECT_EQ(state.current.timeline, timeline(row.tempo, 0, row.time_origin)) << row.bpm;
        EXPECT_EQ(to_beats(state.current.timeline, at), Beats{2'000'000}) << row.bpm;
        // The captured side has to keep the old line, since it is what the edited side can be
        // compared with.
        EXPECT_EQ(state.captured.timeline, timeline(120.0, 0, 0)) << row.bpm;
    }
}

TEST(LinkAppSessionState, ForceBeatMovesOnlyTheCurrentTimeline)
{
    AppSessionState state = state_at(timeline(120.0, 0, 0));
    // At 1 s the line reads beat 2 and beat 1 is wanted. The tempo stays, so the origin moves one
    // beat, 500,000 us, later: (1.0 s - 0.5 s) * 2 beats per second = 1.
    force_beat_at_time(state, us(1'000'000), 1.0);
    EXPECT_EQ(state.current.timeline, timeline(120.0, 0, 500'000));
    EXPECT_EQ(state.captured, state_at(timeline(120.0, 0, 0)).captured);
}

// Records of a node that follows session 'S', with a second session 'Q' and a peer in each. The
// 'Q' entries are the control: a commit for 'S' must leave them as they are.
struct LinkTempoPush : TimingRig
{
    // Ghost time runs 2 s behind host time; host time is 10 s.
    const GhostXForm xform{1.0, us(-2'000'000)};
    const ClientState client_before{timeline(120.0, 0, 0), session('S'), {}};
    const SessionState session_before{timeline(120.0, 0, 0), xform, {}};
    const PeerState self_before = peer('N', 'S');

    // Some tests call this again for each row to put the records back. It restores only what it
    // sets: the start/stop sync flag and the lines already logged remain, so those tests set the
    // flag themselves and count lines from a baseline.
    void SetUp() override
    {
        records.client_state->set(client_before);
        records.session_state->set(session_before);
        records.gateway.self_peer_state->set(self_before);
        records.sessions->current.set(Session{session('S'), timeline(120.0, 0, 0), {xform, us(1)}});
        // 'S' is listed here besides being current, so that a test can see a new timeline also
        // reach the entry with the same id, at index 1.
        records.sessions->others.set({Session{session('Q'), timeline(90.0, 1, 0), {}},
                                      Session{session('S'), timeline(120.0, 0, 0), {}}});
        records.gateway.peers->set(
            {peer('P', 'S', timeline(120.0, 0, 0)), peer('R', 'Q', timeline(90.0, 1, 0))});
    }

    // The captured client state with its current timeline replaced.
    AppSessionState change_to(const Timeline& line)
    {
        // Only the current side is replaced. The captured side stays as stored, which is what
        // makes the commit see a timeline change and no start/stop change. The tempo is set
        // directly, without the clamping of set_tempo.
        AppSessionState state = capture_app_session_state(records);
        state.current.timeline = line;
        return state;
    }

    // Leaves the client state to the caller, because in one caller it is unchanged and in another
    // it has been written.
    void expect_untouched_beyond_client()
    {
        EXPECT_EQ(records.session_state->get(), session_before);
        EXPECT_EQ(records.gateway.self_peer_state->get(), self_before);
        EXPECT_EQ(records.sessions->current.get().timeline, timeline(120.0, 0, 0));
        EXPECT_EQ(records.gateway.peers->get()[0].timeline, timeline(120.0, 0, 0));
        EXPECT_EQ(log.count("info updating discovery"), 0U);
        EXPECT_FALSE(state_change_raised());
    }
};

TEST_F(LinkTempoPush, CaptureCopiesTheClientOrGivesZerosWhenItIsHeld)
{
    // The snapshot carries the playing flag and the time, 4, but not the timestamp, 5, which is
    // why 5 does not appear in the expected value.
    records.client_state->with([](ClientState& client) { client.start_stop_state = {true, us(4), us(5)}; });
    const AppSessionSnapshot snapshot{timeline(120.0, 0, 0), true, us(4)};
    const AppSessionState captured = capture_app_session_state(records);
    EXPECT_EQ(captured.captured, snapshot);
    EXPECT_EQ(captured.current, snapshot);
    EXPECT_TRUE(captured.valid);

    // The holder lives to the end of the test. The capture must not wait for it: it returns
    // default snapshots marked invalid, and a caller can tell them from a real state only by that
    // flag.
    OtherHolder holder(records.client_state->mutex());
    const AppSessionState zeros = capture_app_session_state(records);
    EXPECT_EQ(zeros.captured, AppSessionSnapshot{});
    EXPECT_EQ(zeros.current, AppSessionSnapshot{});
    EXPECT_FALSE(zeros.valid);
}

TEST_F(LinkTempoPush, HostTimeIsZeroBeforeTheClockOrigin)
{
    EXPECT_EQ(host_time_now(records), us(kNow));
    // With the origin 1 s ahead of the clock the plain difference would be -1 s; the result stops
    // at zero.
    records.clock_origin = clock->now() + 1s;
    EXPECT_EQ(host_time_now(records), us(0));
}

TEST_F(LinkTempoPush, AnUnchangedStateOnlyLogs)
{
    commit_app_session_state(records, capture_app_session_state(records));
    // None in both fields means that neither part differed from the captured state. The timestamp
    // is the host time of the commit, 10 s, and is logged even so.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "info setting state",
                  "info client_state: IncomingClientState { timeline: None, start_stop_state: None, "
                  "timeline_timestamp: TimeSpan { secs: 10, nanos: 0 } }",
              }));
    EXPECT_EQ(records.client_state->get(), client_before);
    expect_untouched_beyond_client();
}

// The commit clamps for itself, since a timeline can reach it without passing through set_tempo.
// The rows build on each other: the records are not reset between them.
TEST_F(LinkTempoPush, TheCommitClampsTheTempoInBothTimelines)
{
    const struct
    {
        double bpm;
        double tempo;
    } rows[] = {{10.0, 20.0}, {5000.0, 999.0}};
    for (const auto& row : rows) {
        commit_app_session_state(records, change_to(timeline(row.bpm, 0, 5'000'000)));
        EXPECT_EQ(records.client_state->get().timeline.tempo, Tempo{row.tempo}) << row.bpm;
        EXPECT_EQ(records.session_state->get().timeline.tempo, Tempo{row.tempo}) << row.bpm;
    }
}

// 60 bpm from host time 5 s (ghost 3 s, where the session reads beat 6); at ghost 8 s, now, the session
// reads beat 16: the new timeline reads beat 16 at ghost 3 s + 16 beats of 1 s.
TEST_F(LinkTempoPush, TheNewSessionTimelineGoesToTheSessionsThePeersAndDiscovery)
{
    const Timeline expected = timeline(60.0, 16'000'000, 19'000'000);
    // The client's beat origin, 7 micro-beats, leaves no trace in the expected session timeline;
    // the tempo and the time origin decide it.
    commit_app_session_state(records, change_to(timeline(60.0, 7, 5'000'000)));

    EXPECT_EQ(records.session_state->get().timeline, expected);
    EXPECT_EQ(records.session_state->get().ghost_xform, xform);
    EXPECT_EQ(records.sessions->current.get().timeline, expected);
    // Entries are matched by session id: those of 'S' take the new timeline, while those of 'Q'
    // keep 90 bpm, both among the sessions and among the peers.
    const auto others = records.sessions->others.get();
    EXPECT_EQ(others[0].timeline, timeline(90.0, 1, 0));
    EXPECT_EQ(others[1].timeline, expected);
    const auto peers = records.gateway.peers->get();
    EXPECT_EQ(peers[0].timeline, expected);
    EXPECT_EQ(peers[1].timeline, timeline(90.0, 1, 0));

    EXPECT_EQ(records.gateway.self_peer_state->get().timeline, expected);
    EXPECT_EQ(log.count("info updating discovery"), 1U);
    EXPECT_TRUE(state_change_raised());
    const ClientState client = records.client_state->get();
    EXPECT_EQ(client.timeline.tempo, Tempo{60.0});
    EXPECT_EQ(client.session_id, session('S'));
}

// For "beat now" the session reads beat 16 at ghost 8 s. The change starts at host 5 s, ghost 3 s,
// and a beat at 90 bpm lasts 666,667 us, so beat 16 falls at 3,000,000 + 16 * 666,667. For "origin
// ahead" the session reads 50 - 22 s * 2 = 6, below its origin, so the new origin is 50,000,001
// and its time 3 s + 50.000001 s.
TEST_F(LinkTempoPush, ANewSessionTimelineStartsAboveTheOldBeatOrigin)
{
    const struct
    {
        const char* name;
        Timeline session;
        Timeline client;
        Timeline expected;
    } rows[] = {
        // The session reads beat 6 at ghost 8 s, below its origin's beat 50: one micro-beat above it.
        {"origin ahead", timeline(120.0, 50'000'000, 30'000'000), timeline(60.0, 0, 5'000'000),
         timeline(60.0, 50'000'001, 53'000'001)},
        {"beat now", timeline(120.0, 0, 0), timeline(90.0, 0, 5'000'000),
         timeline(90.0, 16'000'000, 3'000'000 + 16 * 666'667)},
        // The client's change starts where the session reads beat 0, at its tempo: the session stays.
        {"unchanged", timeline(120.0, 0, 3'000'000), timeline(120.0, 9, 5'000'000),
         timeline(120.0, 0, 3'000'000)},
    };
    for (const auto& row : rows) {
        SetUp();
        // Only the session state gets the row's timeline; the current session and the node's own
        // state still hold what SetUp gave them. The checks below therefore show that the commit
        // writes the timeline to both even in the row where the session's own does not change.
        records.session_state->with([&](SessionState& s) { s.timeline = row.session; });
        commit_app_session_state(records, change_to(row.client));
        EXPECT_EQ(records.session_state->get().timeline, row.expected) << row.name;
        EXPECT_EQ(records.sessions->current.get().timeline, row.expected) << row.name;
        EXPECT_EQ(records.gateway.self_peer_state->get().timeline, row.expected) << row.name;
    }
}

TEST_F(LinkTempoPush, AHeldSessionStateLeavesTheClientWrittenAndNothingMore)
{
    {
        // The inner block frees the session state before the checks, which read it themselves.
        OtherHolder holder(records.session_state->mutex());
        commit_app_session_state(records, change_to(timeline(5000.0, 0, 5'000'000)));
    }
    // The client holds 999 and not 5000, so the tempo is clamped before the client is written, and
    // the client is written before the session state is tried.
    EXPECT_EQ(records.client_state->get().timeline, timeline(999.0, 0, 5'000'000));
    EXPECT_EQ(log.count_starting("info client_state: "), 1U);
    expect_untouched_beyond_client();
}

// Two timestamps decide, each in its own time. The client takes the change unless its own stamp is
// later than now, host 10 s: 20 s refuses it. The session compares in ghost time, where now is 8
// s, so a stamp of 9 s refuses it although the client took it.
TEST_F(LinkTempoPush, AStartStopChangeReachesTheSessionOnlyWithSyncAndWhenNewer)
{
    const TimeSpan now = us(kNow);
    const struct
    {
        const char* name;
        bool sync;
        TimeSpan client_timestamp;  // the client's own start/stop state's
        TimeSpan session_timestamp; // ghost time; now is ghost 8 s
        bool client_takes;
        bool session_takes;
    } rows[] = {
        {"sync off", false, us(0), us(0), true, false},
        {"sync on", true, us(0), us(0), true, true},
        {"client newer", false, us(20'000'000), us(0), false, false},
        {"session newer", true, us(0), us(9'000'000), true, false},
    };
    for (const auto& row : rows) {
        SetUp();
        records.start_stop_sync_enabled->set(row.sync);
        const ClientStartStopState client_own{false, us(1), row.client_timestamp};
        records.client_state->with([&](ClientState& c) { c.start_stop_state = client_own; });
        const StartStopState session_own{false, Beats{0}, row.session_timestamp};
        records.session_state->with([&](SessionState& s) { s.start_stop_state = session_own; });
        // Lines of earlier rows are still in the log, so only the difference belongs to this row.
        const auto discovery_before = log.count("info updating discovery");

        AppSessionState state = capture_app_session_state(records);
        state.current.is_playing = true;
        // The time of the change, 12 s, and the moment it was made, 10 s, are separate values: the
        // first is stored as the time, the second as the timestamp that later comparisons use.
        state.current.time = us(12'000'000);
        commit_app_session_state(records, state);

        const ClientStartStopState change{true, us(12'000'000), now};
        EXPECT_EQ(records.client_state->get().start_stop_state, row.client_takes ? change : client_own)
            << row.name;
        // The conversion uses the timeline from before the commit, since a start/stop change alone
        // does not move it.
        EXPECT_EQ(records.session_state->get().start_stop_state,
                  row.session_takes ? to_session_start_stop_state(change, session_before.timeline, xform)
                                    : session_own)
            << row.name;
        EXPECT_EQ(log.count("info updating discovery") - discovery_before, row.session_takes ? 1U : 0U)
            << row.name;
        EXPECT_EQ(state_change_raised(), row.session_takes) << row.name;
    }
}

TEST_F(LinkTempoPush, APushPutsTheBeatAtNowAndAnnouncesIt)
{
    push_tempo(records, 5.0, 128.0);
    const ClientState client = records.client_state->get();
    EXPECT_EQ(client.timeline.tempo, Tempo{128.0});
    // One micro-beat of slack allows for rounding between beats and whole microseconds.
    EXPECT_LE(std::llabs((to_beats(client.timeline, us(kNow)) - Beats{5'000'000}).value), 1);
    const SessionState session_after = records.session_state->get();
    EXPECT_EQ(session_after.timeline.tempo, Tempo{128.0});
    // The origin must rise, because a controller adopts a timeline for its current session only
    // when the beat origin is ahead of the stored one.
    EXPECT_GT(session_after.timeline.beat_origin, session_before.timeline.beat_origin);
    EXPECT_EQ(records.gateway.self_peer_state->get().timeline, session_after.timeline);
    EXPECT_EQ(records.sessions->current.get().timeline, session_after.timeline);
    EXPECT_TRUE(state_change_raised());
}

TEST_F(LinkTempoPush, ANonFinitePushChangesNothingAndIsLoggedOnce)
{
    const struct
    {
        double beat;
        double bpm;
    } rows[] = {{kNaN, 120.0}, {kInf, 120.0}, {5.0, kNaN}, {5.0, -kInf}};
    // Either argument is enough to refuse the push. The four refused pushes give one warning
    // between them and no "setting state" line, so they end before the commit.
    for (const auto& row : rows) {
        push_tempo(records, row.beat, row.bpm);
    }
    EXPECT_EQ(records.client_state->get(), client_before);
    expect_untouched_beyond_client();
    EXPECT_EQ(log.count_starting("warning ignoring a tempo push with a non-finite value"), 1U);
    EXPECT_EQ(log.lines().size(), 1U);
}

} // namespace
