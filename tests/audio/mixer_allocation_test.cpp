// The mixer's steady state allocates nothing: every operator new of this binary is counted.
#include <gtest/gtest.h>

#include "audio/mixer_rig.hpp"
#include "support/counting_allocator.hpp"

namespace qm::audio {
namespace {

struct Stream
{
    double rate;
    double fps;
    std::size_t channels;
};

// Both timecodes and the click running, the source swept across the whole speed range (the longest
// frames come at 0.5), with jumps, pauses, deck changes and beats at every offset kind.
TEST(OutputMixerAllocation, ThousandSteadyBuffersAllocateNothing)
{
    constexpr std::size_t kBuffer = 512;
    constexpr int kBuffers = 1'000;
    const Stream streams[] = {{44'100, 29.97, 2}, {48'000, 24, 8}, {44'100, 25, 1}};
    const double speeds[] = {0.5, 0.7, 1.0, 1.2, 2.0, 5.0, 0.0};
    const std::int32_t offsets[] = {0, 300, -300};
    for (const auto& s : streams) {
        SCOPED_TRACE(testing::Message() << s.fps << " fps at " << s.rate << " Hz");
        test::MixerRig rig;
        rig.go_live();
        rig.shared->ltc_b_channel_mask = kAllChannels;
        rig.shared->metronome_enabled = true;
        rig.cells->beat_period_us = 500'000;
        rig.downbeat_click->assign(2'490, 0.5F);
        rig.beat_click->assign(3'288, 0.25F);
        OutputMixer mixer(rig.inputs(), s.rate, s.channels, s.fps);
        std::vector<float> block(kBuffer * s.channels);
        double a = 100.0;
        double b = 200.0;

        qm::test::begin_allocation_count();
        for (int i = 0; i < kBuffers; ++i) {
            const double speed = speeds[(i / 40) % std::size(speeds)];
            const double step = static_cast<double>(kBuffer) / s.rate * (speed > 0.0 ? speed : 0.0);
            a += i % 97 == 0 ? 60.0 : step; // an occasional jump
            b += i % 53 < 5 ? 0.0 : step;   // an occasional pause
            rig.live->live_seconds = a;
            rig.live->live_pitch = speed;
            rig.live->timecode_b_seconds = b;
            rig.live->timecode_b_pitch = speed;
            rig.live->live_deck = static_cast<std::uint8_t>(1 + (i / 250) % 2);
            if (i % 23 == 0) {
                rig.shared->metronome_offset_samples = offsets[(i / 23) % std::size(offsets)];
                rig.cells->phase_flag = i % 2 == 0;
                *rig.beat = static_cast<std::uint8_t>(1 + i % 2);
            }
            mixer.mix_output_buffer(block);
        }
        EXPECT_EQ(qm::test::end_allocation_count().allocations, 0u);
        EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending);
        EXPECT_GT(rig.shared->ltc_a.jump_count.load(), 5u);
    }
}

} // namespace
} // namespace qm::audio
