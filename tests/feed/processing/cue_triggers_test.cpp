// Cue firing windows and the next-cue countdown.
#include "feed/processing/cue_triggers.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm::feed {
namespace {

TEST(CueTriggers, WindowEdges)
{
    const std::vector<project::Cue> cues = {
        {"at 10", 10.0, 0.0, 1, false},
        {"at 10.5", 10.5, 0.0, 2, false},
        {"beat 21", 99.0, 21.0, 3, true},
    };
    struct Case
    {
        const char* name;
        LiveMove move;
        std::vector<std::size_t> fired;
    };
    const std::vector<Case> cases = {
        {"a cue at the last position fires", {10.0, 10.2, 20.0, 20.4}, {0}},
        {"a cue at the current position waits", {9.8, 10.0, 19.6, 20.0}, {}},
        {"it fires on the next refresh", {10.0, 10.04, 20.0, 20.08}, {0}},
        {"several cues in stored order", {9.9, 10.6, 20.0, 21.5}, {0, 1, 2}},
        {"a step of exactly 1 s still fires", {9.6, 10.6, 19.0, 21.0}, {0, 1}},
        {"a jump over 1 s fires nothing", {9.5, 10.51, 19.0, 21.02}, {}},
        {"a seek backwards fires nothing", {10.6, 9.9, 21.2, 19.8}, {}},
        {"no move fires nothing", {10.0, 10.0, 20.0, 20.0}, {}},
        {"beat-synced cues use the beat window", {50.0, 50.5, 20.5, 21.5}, {2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crossed_cues(cues, c.move), c.fired) << c.name;
    }
}

TEST(CueTriggers, NextCueCountdown)
{
    const std::vector<project::Cue> cues = {
        {"behind", 9.6, 0.0, 1, false},
        {"ahead", 12.7, 0.0, 2, false},
        {"beat", 20.0, 16.0, 3, true},
    };
    // A cue 0.4 s behind is not the next cue; the first at or after the position is.
    auto next = next_cue(cues, 10.0, 0.0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->cue->label, "ahead");
    EXPECT_EQ(next->remaining, 2U);
    EXPECT_EQ(next->count, 3U);

    // A beat-synced cue counts quarter beats: 16.0 − 14.5 beats is 6 quarters, shown as 7.
    next = next_cue(cues, 13.0, 14.5);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->cue->label, "beat");
    EXPECT_EQ(next->remaining, 6U);
    EXPECT_EQ(next->count, 7U);

    // Less than one quarter beat past the cue's beat still counts down from 0.
    next = next_cue(cues, 13.0, 16.2);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->remaining, 0U);
    EXPECT_EQ(next->count, 1U);

    // A whole quarter beat past it: no countdown.
    EXPECT_FALSE(next_cue(cues, 13.0, 16.25));
    EXPECT_FALSE(next_cue(cues, 20.5, 0.0));

    const std::vector<project::Cue> far = {{"far", 1e12, 0.0, 4, false}};
    next = next_cue(far, 0.0, 0.0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->count, 4294967295U); // saturates instead of wrapping to 0
}

} // namespace
} // namespace qm::feed
