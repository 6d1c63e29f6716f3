// The mixer's steady state allocates nothing: every operator new of this binary is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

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
            rig.set_live([&](feed::LiveSnapshot& l) {
                l.live_seconds = a;
                l.live_pitch = speed;
                l.timecode_b_seconds = b;
                l.timecode_b_pitch = speed;
                l.live_deck = static_cast<std::uint8_t>(1 + (i / 250) % 2);
            });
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

// The processing thread publishes the live picture at full speed (time, pitch, live deck and live flag
// changing) while the mixer takes it buffer by buffer: neither side allocates.
TEST(OutputMixerAllocation, BuffersTakingLivePicturesPublishedAtFullSpeedAllocateNothing)
{
    constexpr std::size_t kBuffer = 512;
    constexpr int kBuffers = 400;
    constexpr double kRate = 48'000;
    const double speeds[] = {0.5, 0.8, 1.0, 1.5, 2.0};
    test::MixerRig rig;
    rig.go_live();
    rig.shared->ltc_b_channel_mask = kAllChannels;
    rig.shared->metronome_enabled = true;
    rig.downbeat_click->assign(2'490, 0.5F);
    rig.beat_click->assign(3'288, 0.25F);
    OutputMixer mixer(rig.inputs(), kRate, 2, 25);
    std::vector<float> block(kBuffer * 2);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> published{0};
    std::thread processing([&] {
        feed::LiveSnapshot now = rig.live->live();
        // Bounded: the mixing below ends long before.
        for (std::uint64_t i = 0; !stop.load(std::memory_order_relaxed) && i < 200'000'000; ++i) {
            const double speed = speeds[(i / 512) % std::size(speeds)];
            now.live_seconds = 100.0 + static_cast<double>(i) * 1e-4 + (i % 20'000 == 0 ? 60.0 : 0.0);
            now.live_pitch = speed;
            now.timecode_b_seconds = now.live_seconds + 100.0;
            now.timecode_b_pitch = speed;
            now.live_deck = static_cast<std::uint8_t>(1 + (i / 4'096) % 2);
            now.live_flag = (i / 1'024) % 8 != 7;
            rig.live->publish_live(now);
            published.store(i + 1, std::memory_order_relaxed);
        }
    });
    // The publisher is running before the mixing starts: a loaded machine may take a while to start it.
    const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (published.load() == 0 && std::chrono::steady_clock::now() < started_by) {
        std::this_thread::yield();
    }

    const std::uint64_t before = published.load();
    qm::test::begin_allocation_count();
    // At least kBuffers buffers, and on until the publisher has published more than that beside them and
    // the LTC writer has met a jump of the time (a loaded machine may give the publisher less time), within
    // a bound.
    for (int i = 0; i < kBuffers || ((published.load() - before <= static_cast<std::uint64_t>(kBuffers) ||
                                      rig.shared->ltc_a.jump_count.load() == 0) &&
                                     i < 100 * kBuffers);
         ++i) {
        if (i % 23 == 0) {
            rig.cells->phase_flag = i % 2 == 0;
            *rig.beat = static_cast<std::uint8_t>(1 + i % 2);
        }
        mixer.mix_output_buffer(block);
    }
    const auto usage = qm::test::end_allocation_count();
    const std::uint64_t during = published.load() - before;
    stop = true;
    processing.join();

    EXPECT_EQ(usage.allocations, 0u);
    EXPECT_GT(during, static_cast<std::uint64_t>(kBuffers)) << "the publisher did not run beside the mixer";
    EXPECT_GT(rig.shared->ltc_a.jump_count.load(), 0u);
}

} // namespace
} // namespace qm::audio
