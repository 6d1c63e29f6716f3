// The output's byte tables, quarter frames, rate codes, clock intervals and tempo acceptance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "midi/midi_bytes.hpp"

namespace qm::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns arrays of differing lengths into one vector type, so a three-byte message and the eight
// quarter frames compare with the same kind of literal.
template <std::size_t N> Bytes bytes(const std::array<std::uint8_t, N>& a)
{
    return {a.begin(), a.end()};
}

TEST(MidiBytes, ChannelMessagesMaskTheirFields)
{
    // Fields wrap rather than clamp: channel 17 keeps its low four bits and becomes 1, note 200
    // keeps seven bits and becomes 72 (0x48), velocity 0xFF becomes 0x7F.
    EXPECT_EQ(bytes(note_on_bytes({17, 200, 0xFF})), (Bytes{0x91, 0x48, 0x7F}));
    EXPECT_EQ(bytes(note_on_bytes({0, 60, 100})), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(bytes(note_off_bytes({15, 60})), (Bytes{0x8F, 60, 0x00}));
    EXPECT_EQ(bytes(note_off_bytes({16, 128})), (Bytes{0x80, 0x00, 0x00}));
    EXPECT_EQ(bytes(control_change_bytes({3, 7, 127})), (Bytes{0xB3, 7, 127}));
    EXPECT_EQ(bytes(control_change_bytes({255, 255, 255})), (Bytes{0xBF, 0x7F, 0x7F}));
}

TEST(MidiBytes, QuarterFrames)
{
    struct Row
    {
        midi_out::Timecode tc;
        Bytes data;
    };
    // The high nibble numbers the piece, 0 to 7, and the low nibble carries data, low half of a
    // field first. Hour 23 is 0x17, giving 0x67, then 0x77: its upper 1 joined with rate code 3
    // shifted left by one.
    const std::vector<Row> rows = {
        {{1, 2, 3, 4, 25}, {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}},
        {{23, 59, 59, 29, 30}, {0x0D, 0x11, 0x2B, 0x33, 0x4B, 0x53, 0x67, 0x77}},
        {{0, 0, 0, 0, 29}, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x76}},
        {{0, 0, 0, 0, 24}, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(bytes(quarter_frame_data(r.tc)), r.data) << int(r.tc.rate);
    }
}

TEST(MidiBytes, RateCodes)
{
    // A rate outside the known ones falls back to code 3, the code 29 and 30 share, instead of
    // failing.
    const std::vector<std::pair<int, int>> rows = {{24, 0}, {25, 1}, {29, 3}, {30, 3},
                                                   {26, 3}, {0, 3},  {255, 3}};
    for (const auto& [rate, code] : rows) {
        EXPECT_EQ(timecode_rate_code(static_cast<std::uint8_t>(rate)), code) << rate;
    }
}

TEST(MidiBytes, ClockIntervals)
{
    // A quarter note has 24 clocks, so 120 bpm gives 0.5 s / 24 = 20,833,333 ns. The tolerance of
    // 1 ns allows either rounding.
    EXPECT_NEAR(clock_interval(120.0).count(), 20'833'333, 1);
    EXPECT_NEAR(clock_interval(60.0).count(), 41'666'666, 1);
}

TEST(MidiBytes, TempoAcceptance)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        double bpm;
        bool accepted;
    };
    // Both limits, 20 and 999, are accepted. The current tempo is refused as no change, yet a
    // difference of 1e-9 is enough to pass, so the comparison is exact.
    for (const Row& r :
         {Row{19.99, false}, Row{999.5, false}, Row{nan, false}, Row{inf, false}, Row{-inf, false},
          Row{120.0, false}, Row{20.0, true}, Row{999.0, true}, Row{120.0 + 1e-9, true}}) {
        EXPECT_EQ(accepts_tempo(120.0, r.bpm), r.accepted) << r.bpm;
    }
}

} // namespace
} // namespace qm::midi
