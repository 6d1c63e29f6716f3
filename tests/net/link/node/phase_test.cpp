// Phase arithmetic and forcing a beat at a time, with the numbers worked out by hand.
#include "net/link/node/phase.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace qm::link;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Timeline timeline(double bpm, std::int64_t beat_origin, std::int64_t time_origin_us)
{
    return Timeline{Tempo{bpm}, Beats{beat_origin}, TimeSpan::from_us(time_origin_us)};
}

TEST(LinkPhase, PhaseAndMatches)
{
    const struct
    {
        std::int64_t x;
        std::int64_t phase;
    } phases[] = {{-1, 3'999'999},
                  {4'000'000, 0},
                  {-4'000'000, 0},
                  {0, 0},
                  {5'000'000, 1'000'000},
                  {-5'000'000, 3'000'000},
                  // At the 64-bit limits: 2^63 = 2,305,843,009,213 × 4,000,000 + 2,775,808.
                  {kMax, 2'775'807},
                  {kMin, 4'000'000 - 2'775'808}};
    for (const auto& row : phases) {
        EXPECT_EQ(phase(Beats{row.x}, kQuantum).value, row.phase) << row.x;
    }

    const struct
    {
        std::int64_t x;
        std::int64_t target;
        std::int64_t next;
        std::int64_t closest;
    } matches[] = {
        {0, 0, 0, 0},
        {1, 0, 4'000'000, 0},
        {2'000'000, 0, 4'000'000, 0}, // a tie takes the lower match
        {2'000'001, 0, 4'000'000, 4'000'000},
        {-2'000'000, 0, 0, -4'000'000},
        {3'000'000, 9'000'000, 5'000'000, 1'000'000},
        {-1, -1, -1, -1},
    };
    for (const auto& row : matches) {
        EXPECT_EQ(next_phase_match(Beats{row.x}, Beats{row.target}, kQuantum).value, row.next) << row.x;
        EXPECT_EQ(closest_phase_match(Beats{row.x}, Beats{row.target}, kQuantum).value, row.closest) << row.x;
    }

    // 120 bpm from {0, 0}: at 1 s the beat is 2, phase-encoded against the beat origin.
    EXPECT_EQ(to_phase_encoded_beats(timeline(120.0, 0, 0), TimeSpan::from_us(1'000'000), kQuantum).value,
              2'000'000);
    // Beat 3 reads two beats after the origin: of the values in that phase (2, 6, ...) 2 is nearest.
    EXPECT_EQ(
        to_phase_encoded_beats(timeline(120.0, 1'000'000, 0), TimeSpan::from_us(1'000'000), kQuantum).value,
        2'000'000);
}

TEST(LinkPhase, ForceBeatAtTime)
{
    const Timeline t120 = timeline(120.0, 0, 0);
    const struct
    {
        double beat;
        std::int64_t at_us;
        Timeline forced;
    } rows[] = {
        {0.0, 1'000'000, timeline(120.0, 0, 1'000'000)},
        {1.0, 1'000'000, timeline(120.0, 0, 500'000)},
        {5.0, 1'000'000, timeline(120.0, 4'000'000, 500'000)},
        {0.0, 1'250'000, timeline(120.0, -4'000'000, -750'000)},
    };
    for (const auto& row : rows) {
        const Timeline forced = force_beat_at_time(t120, row.beat, TimeSpan::from_us(row.at_us));
        EXPECT_EQ(forced, row.forced) << row.beat << " at " << row.at_us;
        EXPECT_EQ(to_beats(forced, TimeSpan::from_us(row.at_us)), Beats::from_beats(row.beat));
    }

    // After the first step the phase-encoded beat at 1,033,180 µs reads 14.307003, above the 14.307 asked
    // for: the second step, a microsecond later, moves the time origin from 534,835 to 534,836 µs.
    const Timeline odd = timeline(277.76, 4'065'563, 802'277);
    EXPECT_EQ(force_beat_at_time(odd, 14.307, TimeSpan::from_us(1'033'180)),
              timeline(277.76, 12'065'563, 534'836));
}

} // namespace
