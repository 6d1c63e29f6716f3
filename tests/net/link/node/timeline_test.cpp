// Timeline and ghost-time arithmetic: the numeric conventions at their edges, the conversions with the
// numbers worked out by hand, and a seeded property of the round trip between beats and time.
#include "net/link/node/timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace qm::link;

namespace {

// The 64-bit extremes and the special doubles are the inputs where a plain cast or sum would
// overflow, so most tables below include them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TimeSpan us(std::int64_t value)
{
    return TimeSpan::from_us(value);
}

// Builds a timeline from raw integers: the beat origin counts millionths of a beat and the time
// origin counts microseconds, so 1'000'000 is one beat in the first and one second in the second.
Timeline timeline(double bpm, std::int64_t beat_origin, std::int64_t time_origin_us)
{
    return Timeline{Tempo{bpm}, Beats{beat_origin}, us(time_origin_us)};
}

TEST(LinkTimeline, NearestAndTo64AtTheirEdges)
{
    // Halves go away from zero. Two rows rule out the shortcut of adding 0.5 and flooring:
    // 0.49999999999999994 + 0.5 rounds up to 1.0 in a double, and 2^52 + 1 plus 0.5 rounds to 2^52
    // + 2.
    const struct
    {
        double x;
        double nearest;
    } rounding[] = {{2.5, 3.0},   {-2.5, -3.0},  {0.49999999999999994, 0.0},
                    {-0.5, -1.0}, {1.4999, 1.0}, {4503599627370497.0, 4503599627370497.0},
                    {kInf, kInf}, {-kInf, -kInf}};
    for (const auto& row : rounding) {
        EXPECT_EQ(nearest(row.x), row.nearest) << row.x;
    }
    // NaN compares unequal even to itself, so it cannot sit in the table and needs its own check.
    EXPECT_TRUE(std::isnan(nearest(kNaN)));

    // The conversion truncates, saturates beyond the 64-bit range and turns NaN into 0. A bare
    // cast of such values is undefined in C++, so each limit is pinned, including the last double
    // below 2^63, which must still convert exactly.
    const struct
    {
        double x;
        std::int64_t value;
    } conversions[] = {
        {kNaN, 0},
        {kInf, kMax},
        {-kInf, kMin},
        {9223372036854775808.0, kMax},                // 2^63
        {-9223372036854775808.0, kMin},               // −2^63
        {9223372036854774784.0, 9223372036854774784}, // the largest float below 2^63
        {-1e300, kMin},
        {1.9, 1},
        {-1.9, -1},
    };
    for (const auto& row : conversions) {
        EXPECT_EQ(to64(row.x), row.value) << row.x;
    }
}

TEST(LinkTimeline, TimeSpansAndBeats)
{
    // Microseconds truncate toward zero and saturate; sums of values at the wire's limits are exact.
    EXPECT_EQ(TimeSpan::from_ns(-1500).us(), -1);
    EXPECT_EQ(TimeSpan::from_ns(1999).us(), 1);
    EXPECT_EQ((us(kMax) + us(kMax)).us(), kMax);
    EXPECT_EQ((us(kMin) - us(kMax)).us(), kMin);
    // Saturation belongs to reading the value, not to the sum. If the first addition had already
    // stopped at kMax, subtracting kMax would leave 0 here.
    EXPECT_EQ((us(kMax) + us(kMax) - us(kMax)).us(), kMax);
    // Lets a caller tell an out-of-range span from one that is exactly kMax, which us() alone
    // cannot do.
    EXPECT_FALSE((us(kMax) + us(1)).fits_us64());

    // Beat sums wrap.
    EXPECT_EQ((Beats{kMax} + Beats{1}).value, kMin);
    EXPECT_EQ((Beats{kMin} - Beats{1}).value, kMax);
    EXPECT_EQ(Beats::from_beats(1.5).value, 1'500'000);
    EXPECT_EQ(Beats::from_beats(kNaN).value, 0);
    // Conversion from a double saturates, unlike the integer sums above, which wrap.
    EXPECT_EQ(Beats::from_beats(1e300).value, kMax);
    EXPECT_EQ(Beats{-2'500'000}.floating(), -2.5);
}

TEST(LinkTimeline, MicrosPerBeatAndClamp)
{
    // The value is 60'000'000 / bpm, rounded: 7 bpm gives 8'571'428.57 and so 8'571'429. Dividing
    // by zero gives an infinity with the sign of the zero, which saturates to kMax or kMin.
    const struct
    {
        double bpm;
        std::int64_t micros;
    } rows[] = {{120.0, 500'000}, {128.0, 468'750}, {999.0, 60'060}, {20.0, 3'000'000},
                {7.0, 8'571'429}, {0.0, kMax},      {-0.0, kMin},    {kNaN, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(micros_per_beat(Tempo{row.bpm}), row.micros) << row.bpm;
    }

    // Only the tempo is held to 20 to 999 bpm; both origins pass through unchanged.
    EXPECT_EQ(clamp_tempo(timeline(1200.0, 5, 6)), timeline(999.0, 5, 6));
    EXPECT_EQ(clamp_tempo(timeline(10.0, 5, 6)), timeline(20.0, 5, 6));
    EXPECT_EQ(clamp_tempo(timeline(120.0, 5, 6)), timeline(120.0, 5, 6));
    EXPECT_EQ(clamp_tempo(timeline(-kInf, 0, 0)).tempo.value, 20.0);
    // NaN is not caught by the clamp, so a caller may still receive it.
    EXPECT_TRUE(std::isnan(clamp_tempo(timeline(kNaN, 0, 0)).tempo.value));
}

TEST(LinkTimeline, BeatsAndTimeOnATimeline)
{
    const Timeline t120 = timeline(120.0, 0, 0);
    // At 120 bpm a beat lasts 500'000 µs, so 1'000'000 µs is two beats, or 2'000'000 micro-beats.
    EXPECT_EQ(to_beats(t120, us(1'000'000)), Beats{2'000'000});
    EXPECT_EQ(from_beats(t120, Beats{2'000'000}), us(1'000'000));
    // At its time origin a timeline reads exactly its beat origin, whatever the tempo, and the
    // inverse holds too.
    EXPECT_EQ(to_beats(timeline(120.0, 7, 3), us(3)), Beats{7});
    EXPECT_EQ(from_beats(timeline(120.0, 7, 3), Beats{7}), us(3));
    EXPECT_EQ(to_beats(t120, us(-1)), Beats{-2});
    // Halves away from zero: 1 µs at 128 bpm is 2.1333 micro-beats, 3 µs is 6.4, 15 µs 32.
    EXPECT_EQ(to_beats(timeline(128.0, 0, 0), us(3)), Beats{6});

    // A zero tempo reads its beat origin within about 4.6 × 10^12 µs of its origin.
    const Timeline still = timeline(0.0, 5, 0);
    EXPECT_EQ(to_beats(still, us(4'600'000'000'000)), Beats{5});
    EXPECT_EQ(to_beats(still, us(-4'600'000'000'000)), Beats{5});
    // A zero tempo has kMax microseconds per beat. 4.7 × 10^12 µs is then about 0.51 micro-beats
    // and rounds up to one, while 4.6 × 10^12 is about 0.499 and rounds to none.
    EXPECT_EQ(to_beats(still, us(4'700'000'000'000)), Beats{6});

    // A difference beyond the wire saturates before it is divided.
    EXPECT_EQ(to_beats(timeline(120.0, 0, kMin), us(kMax)), Beats{kMax});
    // A beat origin at the limit wraps.
    EXPECT_EQ(to_beats(timeline(120.0, kMax, 0), us(1)), Beats{kMin + 1});

    // Moving one beat forward puts the time origin 500'000 µs earlier and keeps the beat origin,
    // so time 0 now reads beat 1.
    EXPECT_EQ(shift_client_timeline(t120, Beats{1'000'000}), timeline(120.0, 0, -500'000));
    EXPECT_EQ(shift_client_timeline(t120, Beats{-1'000'000}), timeline(120.0, 0, 500'000));
}

TEST(LinkTimeline, GhostTransformsAndStartStop)
{
    // Ghost time is slope × host time + intercept: 5'000'000 − 5'000'000 = 0. The way back
    // subtracts the intercept, then divides by the slope.
    const GhostXForm founded{1.0, us(-5'000'000)};
    EXPECT_EQ(host_to_ghost(founded, us(5'000'000)), us(0));
    EXPECT_EQ(ghost_to_host(founded, us(0)), us(5'000'000));
    const GhostXForm fast{1.5, us(10)};
    EXPECT_EQ(host_to_ghost(fast, us(3)), us(15)); // 4.5 rounds to 5
    // (15 − 10) / 1.5 is 3.33, which rounds to 3.
    EXPECT_EQ(ghost_to_host(fast, us(15)), us(3));
    // A zero slope divides to an infinity, which saturates.
    EXPECT_EQ(ghost_to_host(GhostXForm{0.0, us(0)}, us(1)), us(kMax));
    EXPECT_EQ(ghost_to_host(GhostXForm{0.0, us(0)}, us(0)), us(0)); // 0 / 0 is NaN: 0

    // The result takes the session's tempo and stays continuous at host time 4'000'000, where the
    // old client reads beat 8. The session's beat 0 falls at ghost time 3'000'000 − 10 × 468'750 =
    // −1'687'500, which is host time −687'500. That lies 4'687'500 µs, or ten beats, before the
    // joining instant, hence beat −2.
    const Timeline client = timeline(120.0, 0, 0);
    const Timeline session = timeline(128.0, 10'000'000, 3'000'000);
    EXPECT_EQ(
        update_client_timeline_from_session(client, session, us(4'000'000), GhostXForm{1.0, us(-1'000'000)}),
        timeline(128.0, -2'000'000, -687'500));

    const Timeline s120 = timeline(120.0, 0, 0);
    const GhostXForm shift{1.0, us(-1'000'000)};
    // Start time 3'000'000 is ghost time 2'000'000, which is beat 4 at 120 bpm. The timestamp is
    // only shifted, from 2'000'000 to 1'000'000. The second check must restore both.
    const ClientStartStopState client_state{true, us(3'000'000), us(2'000'000)};
    const StartStopState session_state{true, Beats{4'000'000}, us(1'000'000)};
    EXPECT_EQ(to_session_start_stop_state(client_state, s120, shift), session_state);
    EXPECT_EQ(to_client_start_stop_state(session_state, s120, shift), client_state);
}

TEST(LinkTimeline, FromBeatsOfToBeatsIsWithinThreeMicroseconds)
{
    // The constant seed lets a failing draw be repeated with the same build.
    std::mt19937_64 random(18201);
    std::uniform_real_distribution<double> tempo(20.0, 999.0);
    std::uniform_int_distribution<std::int64_t> origin(-1'000'000'000'000, 1'000'000'000'000);
    std::uniform_int_distribution<std::int64_t> offset(-100'000'000'000, 100'000'000'000);
    for (int i = 0; i < 100'000; ++i) {
        const Timeline line = timeline(tempo(random), origin(random), origin(random));
        const TimeSpan t = line.time_origin + us(offset(random));
        // The bound is set by the slowest tempo: at 20 bpm a micro-beat lasts 3 µs, so rounding to
        // one loses up to 1.5 µs, and rounding back to microseconds adds about half of one. The
        // error is in nanoseconds, hence 3000.
        const Int128 error = (from_beats(line, to_beats(line, t)) - t).ns();
        ASSERT_LE(error < 0 ? -error : error, 3000) << line.tempo.value << " " << t.us();
    }
}

TEST(LinkTimeline, DebugForms)
{
    EXPECT_EQ(debug_string(Tempo{120.0}), "Tempo { value: 120 }");
    EXPECT_EQ(debug_string(Tempo{127.5}), "Tempo { value: 127.5 }");
    // Seconds are floored so the nanoseconds stay positive: −1 s + 999'998'500 ns is −1500 ns.
    // us() truncates the same span toward zero instead.
    EXPECT_EQ(debug_string(TimeSpan::from_ns(-1500)), "TimeSpan { secs: -1, nanos: 999998500 }");
    EXPECT_EQ(debug_string(timeline(120.0, 4'000'000, 1'500'000)),
              "Timeline { tempo: Tempo { value: 120 }, beat_origin: Beats { value: 4000000 }, time_origin: "
              "TimeSpan { secs: 1, nanos: 500000000 } }");
    // An absent timeline prints as None and a present state is wrapped in Some. Only the start of
    // the text is compared, which leaves the default times out of the check.
    const std::string incoming =
        debug_string(IncomingClientState{std::nullopt, ClientStartStopState{}, us(1)});
    EXPECT_TRUE(incoming.starts_with("IncomingClientState { timeline: None, start_stop_state: "
                                     "Some(ClientStartStopState { is_playing: false, "))
        << incoming;
}

} // namespace
