// Live timecode fields, continuity and the frame-step rule.
#include "feed/live/live_timecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qm::feed {
namespace {

TEST(LiveTimecode, FieldsTable)
{
    struct Case
    {
        double seconds;
        double rate;
        TimecodeFields expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {0.0, 30.0, {0, 0, 0, 0}},
        {3661.5, 30.0, {1, 1, 1, 15}},
        {1.2, 25.0, {0, 0, 1, 5}}, // 1.2 × 25 is 30.000000000000004: one second and five frames
        {59.99, 24.0, {0, 0, 59, 23}},
        {3600.0, 29.97, {0, 59, 56, 12}}, // non-drop: one real hour reads 00:59:56:12
        {1.0, 29.97, {0, 0, 0, 29}},
        {1.002, 29.97, {0, 0, 1, 0}},
        {-3.0, 30.0, {0, 0, 0, 0}},
        {nan, 25.0, {0, 0, 0, 0}},
        {1e9, 30.0, {255, 46, 40, 0}}, // hours held to 255
    };
    for (const auto& c : cases) {
        EXPECT_EQ(live_timecode_fields(c.seconds, c.rate), c.expected) << c.seconds << " @ " << c.rate;
    }
}

TEST(LiveTimecode, TotalFrameCountSaturates)
{
    EXPECT_EQ(total_frame_count(std::numeric_limits<double>::quiet_NaN(), 30.0), 0);
    EXPECT_EQ(total_frame_count(1e300, 30.0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(total_frame_count(-1e300, 30.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(total_frame_count(-0.01, 30.0), -1);
}

TEST(LiveTimecode, LabelBase)
{
    EXPECT_EQ(live_label_base(24.0), 24);
    EXPECT_EQ(live_label_base(25.0), 25);
    EXPECT_EQ(live_label_base(29.97), 30);
    EXPECT_EQ(live_label_base(30.0), 30);
}

TEST(LiveTimecode, PreviousFrameBorrows)
{
    EXPECT_EQ(previous_frame({1, 0, 0, 0}, 25), (TimecodeFields{0, 59, 59, 24}));
    EXPECT_EQ(previous_frame({0, 2, 0, 0}, 30), (TimecodeFields{0, 1, 59, 29}));
    EXPECT_EQ(previous_frame({0, 0, 5, 0}, 30), (TimecodeFields{0, 0, 4, 29}));
    EXPECT_EQ(previous_frame({0, 0, 0, 7}, 24), (TimecodeFields{0, 0, 0, 6}));
    EXPECT_EQ(previous_frame({0, 0, 0, 0}, 30), std::nullopt);
}

TEST(LiveTimecode, FrameStepTable)
{
    struct Case
    {
        std::int32_t last;
        std::int32_t frame;
        std::int32_t base;
        std::int32_t step;
        FrameStepAction action;
    };
    using A = FrameStepAction;
    const std::vector<Case> cases = {
        {-1, 7, 25, 1, A::kCurrentAndLeader}, // nothing sent yet
        {5, 5, 25, 0, A::kNothing},
        {5, 6, 25, 1, A::kCurrentAndLeader},
        {5, 7, 25, 2, A::kMissedAndCurrent},
        {5, 8, 25, 3, A::kCurrentAndLeader}, // three frames: like a longer jump
        {5, 9, 25, 4, A::kCurrentAndLeader},
        {24, 0, 25, 1, A::kCurrentAndLeader}, // across a second boundary
        {29, 0, 30, 1, A::kCurrentAndLeader}, // 29.97 labels with 30: the :00 frame is sent
        {28, 0, 30, 2, A::kMissedAndCurrent},
        {28, 3, 24, -1, A::kNothing}, // a frame cell left from a higher rate
    };
    for (const auto& c : cases) {
        const auto step = frame_step(c.last, c.frame, c.base);
        EXPECT_EQ(step, c.step) << c.last << " -> " << c.frame;
        EXPECT_EQ(frame_step_action(step), c.action) << c.last << " -> " << c.frame;
    }
}

TEST(LiveTimecode, ContinuitySequence)
{
    struct Row
    {
        std::uint8_t deck;
        std::int64_t total;
        bool continuous;
    };
    const std::vector<Row> rows = {
        {1, 100, false},                  // a new live deck starts discontinuous
        {1, 101, true},  {1, 101, true},  // an unchanged count keeps the flag
        {1, 109, true},  {1, 118, false}, // nine frames is a jump
        {1, 119, true},  {1, 110, false}, // backwards
        {1, 110, false}, {2, 111, false}, // another live deck
        {2, 112, true},
    };
    TimecodeContinuity continuity;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(continuity.update(rows[i].deck, rows[i].total), rows[i].continuous) << "row " << i;
    }
}

} // namespace
} // namespace qm::feed
