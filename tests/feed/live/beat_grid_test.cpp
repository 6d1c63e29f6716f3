// Beat number of a time on a beat grid.
#include "feed/live/beat_grid.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qm::feed {
namespace {

// Checks how a time in seconds becomes a beat number, first on plain marker lists and then on a
// shared grid that starts with nothing loaded. Markers come from one helper that leaves the beat
// count to the next marker at 0 unless a case sets it. The table sends each row through the same
// call.
BeatgridMarker marker(float bpm, float position, std::uint32_t beats_to_next = 0)
{
    return BeatgridMarker{bpm, position, false, beats_to_next};
}

TEST(BeatAtTime, Table)
{
    constexpr std::uint32_t kEndless = std::numeric_limits<std::uint32_t>::max();
    struct Case
    {
        const char* name;
        std::vector<BeatgridMarker> markers;
        double t;
        double beat;
    };
    // Beats of a finished span are added before the next tempo applies: at 6.0 s, 8 beats up to
    // 4.0 s plus 2 s at 60 bpm give 10.
    const std::vector<Case> cases = {
        {"empty grid", {}, 5.0, 0.0},
        {"one marker, before it: negative beats", {marker(120, 2.0)}, 1.0, -2.0},
        {"one marker, after it", {marker(120, 2.0)}, 3.0, 2.0},
        {"on the first marker", {marker(120, 2.0)}, 2.0, 0.0},
        {"first marker without tempo", {marker(0, 2.0)}, 1.0, 0.0},
        {"inside the first span", {marker(120, 0.0, 8), marker(60, 4.0)}, 1.0, 2.0},
        {"past the first span", {marker(120, 0.0, 8), marker(60, 4.0)}, 6.0, 10.0},
        {"span end belongs to the next marker", {marker(120, 0.0, 8), marker(60, 4.0)}, 4.0, 8.0},
        {"BeatsToNext 0 counts as one beat", {marker(120, 0.0, 0), marker(120, 1.0)}, 1.5, 2.0},
        {"endless span", {marker(120, 0.0, kEndless), marker(60, 4.0)}, 6.0, 6.0 * kEndless / 4.0},
        {"markers out of order add no beats", {marker(120, 4.0, 8), marker(120, 2.0)}, 5.0, 6.0},
        {"last marker without tempo", {marker(120, 0.0, 4), marker(0, 2.0)}, 9.0, 4.0},
    };
    for (const auto& c : cases) {
        // The tolerance is absolute up to one beat and relative above it; the endless span expects
        // about 6.4e9 beats, so it may differ by roughly 6442.
        EXPECT_NEAR(beat_at_time(c.markers, c.t), c.beat, 1e-6 * std::max(1.0, std::abs(c.beat))) << c.name;
    }
}

TEST(BeatAtTime, SharedGrid)
{
    SharedBeatgrid grid;
    EXPECT_EQ(beat_at_time(grid, 3.0), 0.0); // nothing loaded
    grid.markers = std::vector<BeatgridMarker>{marker(120, 2.0)};
    EXPECT_EQ(beat_at_time(grid, 3.0), 2.0);
}

} // namespace
} // namespace qm::feed
