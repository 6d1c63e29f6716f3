// The output mixer: LTC round trips through libltc's decoder, the click schedule and the routing.
#include "audio/output_mixer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "audio/ltc_decoder.hpp"
#include "audio/mixer_rig.hpp"

namespace qm::audio {
namespace {

using test::MixerRig;

// Frames per buffer, not samples: a block holds kBuffer times the channel count. At 48 kHz one
// buffer lasts about 10.7 ms, so run lengths such as 9'600 frames end inside a buffer and are
// rounded up.
constexpr std::size_t kBuffer = 512;

struct RoundTripCase
{
    double fps;
    double rate;
    // Scales how fast the source time advances per sample and is also published as the pitch. The
    // two must agree, or the mixer would be told one speed and shown another.
    double speed;
};

// Sixty seconds of LTC A while the test moves the live time in step with the samples.
TEST(OutputMixerRoundTrip, LibltcDecodesSixtySecondsOfConsecutiveFrames)
{
    const RoundTripCase cases[] = {
        {24, 44'100, 1.0}, {25, 44'100, 1.0},    {29.97, 44'100, 1.0}, {30, 44'100, 1.0},
        {24, 48'000, 1.0}, {25, 48'000, 1.0},    {29.97, 48'000, 1.0}, {30, 48'000, 1.0},
        {25, 48'000, 1.2}, {29.97, 44'100, 1.2},
    };
    constexpr double kStart = 30.0; // 29.97 crosses 00:01:00:00, where drop-frame labels would skip
    // Measured in output samples, not source time: at speed 1.2 the source covers 72 seconds in
    // these 60.
    constexpr double kSeconds = 60.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps at " << c.rate << " Hz, speed " << c.speed);
        MixerRig rig;
        rig.go_live();
        OutputMixer mixer(rig.inputs(), c.rate, 1, c.fps);
        // The labels count whole frames per second, so 29.97 needs base 30; a plain cast would
        // give 29. The rates 24 and 25 convert exactly.
        const std::uint32_t base = c.fps > 29.0 ? 30 : static_cast<std::uint32_t>(c.fps);
        test::LtcDecoderPeer decoder(c.rate, c.fps, base);
        std::vector<float> block(kBuffer);
        const auto total = static_cast<std::size_t>(kSeconds * c.rate);
        for (std::size_t done = 0; done < total; done += kBuffer) {
            rig.set_live([&](feed::LiveSnapshot& l) {
                // Computed from the sample count instead of being added up, so no rounding error
                // builds up over the thousands of buffers. The time is that of the buffer's first
                // sample: at 48 kHz and speed 1.2 the second buffer gets 30 + 512 / 48'000 * 1.2 =
                // 30.0128 s.
                l.live_seconds = kStart + static_cast<double>(done) / c.rate * c.speed;
                l.live_pitch = c.speed;
            });
            // The picture has to be published before the mix, and the block decoded before the
            // next mix overwrites it.
            mixer.mix_output_buffer(block);
            decoder.write(block);
        }

        const auto& frames = decoder.frames;
        // 25 fps at speed 1.2 gives 60 * 25 * 1.2 = 1'800 frames, so at least 1'796 must be
        // decoded. Without this lower bound, the zero counts below would also hold for a decoder
        // that found nothing.
        ASSERT_GE(static_cast<double>(frames.size()), kSeconds * c.fps * c.speed - 4);
        std::size_t breaks = 0;
        std::size_t off_source = 0;
        std::size_t last_of_second = 0;
        std::size_t drop_flagged = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            drop_flagged += frames[i].drop_frame_flag ? 1 : 0;
            // Numbers run on across seconds and minutes, so a repeated frame counts as a break
            // just as a skipped one does. The first frame has no predecessor to compare with.
            if (i > 0 && frames[i].number != frames[i - 1].number + 1) {
                ++breaks;
            }
            // Counts labels such as :29 at base 30, which shows that the frame field runs through
            // its whole range before the second changes.
            if (frames[i].time.frame == base - 1) {
                ++last_of_second;
            }
            // The frame sent is the one the source is in where the frame starts (within the drift).
            const double source = kStart + static_cast<double>(frames[i].start) / c.rate * c.speed;
            // The number is compared with the source time at the frame's own start sample. At
            // 29.97 fps the source's 30.0 s is frame floor(899.1) = 899, and numbers from 897 to
            // 901 pass.
            if (std::abs(static_cast<double>(frames[i].number) - std::floor(source * c.fps)) > 2.0) {
                ++off_source;
            }
        }
        EXPECT_EQ(breaks, 0u);
        EXPECT_EQ(off_source, 0u);
        EXPECT_EQ(drop_flagged, 0u) << "29.97 is counted non-drop";
        // One fewer than the sixty seconds, because at 29.97 fps the run holds about 1'798 frames,
        // which is 59.9 labelled seconds of 30 frames each.
        EXPECT_GE(last_of_second, 59u);
        EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending);
        // Starting the track counts as a jump, so 1 means that the steady time caused none
        // afterwards.
        EXPECT_EQ(rig.shared->ltc_a.jump_count.load(), 1u);
        EXPECT_DOUBLE_EQ(rig.shared->ltc_a.speed.load(), c.speed);
    }
}

// Runs `frames` frames through the mixer in buffers of kBuffer, keeping every sample.
std::vector<float> run(OutputMixer& mixer, std::size_t frames, MixerRig* moving = nullptr,
                       double rate = 48'000)
{
    const std::size_t channels = mixer.channel_count();
    std::vector<float> out;
    std::vector<float> block(kBuffer * channels);
    // Whole buffers only, so the result can be longer than asked: 9'600 frames take 19 buffers and
    // return 9'728 frames per channel.
    for (std::size_t done = 0; done < frames; done += kBuffer) {
        // Without a rig the live picture stays as it is, which is enough for the click tests. With
        // one, `rate` must equal the mixer's rate, or the time would drift against the samples.
        if (moving != nullptr) {
            const double t = static_cast<double>(done) / rate;
            moving->set_live([&](feed::LiveSnapshot& l) {
                // The time starts again at 100 s and 200 s on every call, so a second run on the
                // same rig steps the source back to the beginning.
                l.live_seconds = 100.0 + t;
                l.timecode_b_seconds = 200.0 + t;
            });
        }
        mixer.mix_output_buffer(block);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Takes one channel out of interleaved samples: with 4 channels, c = 1 reads indexes 1, 5, 9 and
// so on. `channels` must not be 0, or the index would not advance.
std::vector<float> channel(const std::vector<float>& out, std::size_t channels, std::size_t c)
{
    std::vector<float> samples;
    for (std::size_t i = c; i < out.size(); i += channels) {
        samples.push_back(out[i]);
    }
    return samples;
}

// Exact comparison, with no threshold for near silence. An empty vector counts as all zero.
bool all_zero(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0F; });
}

// The two sounds are constant and differ in level, so a single sample tells which click is
// playing. Both values are exact in binary, which lets the tests compare with equality.
constexpr float kDownbeat = 0.5F;
constexpr float kBeat = 0.25F;
constexpr std::size_t kClickLength = 100;

// One beat and the click expected from it. `start` is the frame of the first sounding sample, and
// no value means silence.
struct ClickCase
{
    const char* name;
    std::int32_t offset;
    std::uint8_t trigger;
    // Stored in the phase flag. The rows with a negative offset take their accent from it and not
    // from the trigger, because the click they expect belongs to the following beat.
    bool next_is_downbeat;
    std::uint32_t period_us;
    bool metronome;
    std::optional<std::size_t> start;
    float value = 0.0F;
};

TEST(OutputMixerClick, OffsetsScheduleTheClick)
{
    // At 48 kHz a 500 ms beat is 24'000 frames, so an offset of -480 puts the next click at 24'000
    // - 480 = 23'520. An offset of -30'000 would land at -6'000 and is held at 0. With a period of
    // 0 the next beat cannot be placed, so nothing plays.
    const ClickCase cases[] = {
        {"+480 frames starts 10 ms in", 480, 2, false, 0, true, 480, kBeat},
        {"+480 frames on a downbeat", 480, 1, false, 0, true, 480, kDownbeat},
        {"offset 0 starts on the first frame", 0, 1, false, 0, true, 0, kDownbeat},
        {"-480 with a 500 ms beat plays the next beat early with its accent", -480, 2, true, 500'000, true,
         23'520, kDownbeat},
        {"-480 before a plain beat", -480, 1, false, 500'000, true, 23'520, kBeat},
        {"-480 without a tempo plays nothing", -480, 1, false, 0, true, std::nullopt},
        {"an offset beyond the period starts at once", -30'000, 2, false, 500'000, true, 0, kBeat},
        {"the metronome off plays nothing", 0, 1, false, 500'000, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        rig.downbeat_click->assign(kClickLength, kDownbeat);
        rig.beat_click->assign(kClickLength, kBeat);
        rig.shared->metronome_enabled = c.metronome;
        rig.shared->metronome_offset_samples = c.offset;
        rig.cells->beat_period_us = c.period_us;
        rig.cells->phase_flag = c.next_is_downbeat;
        *rig.beat = c.trigger;
        OutputMixer mixer(rig.inputs(), 48'000, 1, 25);
        // Long enough for the latest click, which ends at frame 23'620, and for a second click to
        // show up in the count if one were wrongly started.
        const auto out = run(mixer, 30'000);
        EXPECT_EQ(rig.beat->load(), 0) << "the beat is taken even with the metronome off";

        const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0F; });
        const auto sounding = static_cast<std::size_t>(
            std::count_if(out.begin(), out.end(), [](float v) { return v != 0.0F; }));
        if (!c.start) {
            EXPECT_EQ(first, out.end());
            continue;
        }
        // Has to be fatal, since the iterator is dereferenced below.
        ASSERT_NE(first, out.end());
        EXPECT_EQ(static_cast<std::size_t>(first - out.begin()), *c.start);
        EXPECT_EQ(*first, c.value);
        EXPECT_EQ(sounding, kClickLength) << "the click plays once, to its end";
    }
}

TEST(OutputMixerClick, NewBeatRestartsTheClickAndEmptySoundsAreSilent)
{
    MixerRig rig;
    rig.downbeat_click->assign(kClickLength, kDownbeat);
    rig.beat_click->assign(kClickLength, kBeat);
    rig.shared->metronome_enabled = true;
    OutputMixer mixer(rig.inputs(), 48'000, 1, 25);
    // Shorter than the 100-sample click, so the second beat arrives while 40 samples of the first
    // click are still unplayed.
    std::vector<float> block(60);
    *rig.beat = 1;
    mixer.mix_output_buffer(block);
    *rig.beat = 2;
    mixer.mix_output_buffer(block);
    mixer.mix_output_buffer(block);
    // The second click fills 60 samples of the second block and the remaining 40 of the third, so
    // index 39 is its last sample and index 40 is silent.
    EXPECT_EQ(block[39], kBeat) << "the second beat's click sounds from its own start";
    EXPECT_EQ(block[40], 0.0F);

    // A new rig holds empty sound vectors, so a beat with the metronome on has no samples to play.
    MixerRig empty;
    empty.shared->metronome_enabled = true;
    *empty.beat = 1;
    OutputMixer silent(empty.inputs(), 48'000, 1, 25);
    EXPECT_TRUE(all_zero(run(silent, 1'024)));
}

TEST(OutputMixerRouting, OffAirOnlyMetronomeChannelsCarryAnything)
{
    MixerRig rig;
    rig.go_live();
    // Everything else stays ready for LTC, so the live flag alone has to keep both tracks silent.
    rig.set_live([&](feed::LiveSnapshot& l) { l.live_flag = false; });
    rig.shared->ltc_b_channel_mask = kAllChannels;
    // Bits 0 and 2 select the channels checked for the click below; the other two must stay silent
    // even though LTC B is routed everywhere.
    rig.shared->metro_channel_mask = 0b0101;
    rig.shared->metronome_enabled = true;
    rig.downbeat_click->assign(kClickLength, kDownbeat);
    *rig.beat = 1;
    OutputMixer mixer(rig.inputs(), 48'000, 4, 25);
    const auto out = run(mixer, 9'600, &rig);
    for (const std::size_t c : {0u, 2u}) {
        const auto samples = channel(out, 4, c);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), kDownbeat), kClickLength) << c;
        // The two counts add up to the channel's whole length, so no sample can hold any other
        // value, such as a trace of LTC.
        EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0F), samples.size() - kClickLength) << c;
    }
    EXPECT_TRUE(all_zero(channel(out, 4, 1)));
    EXPECT_TRUE(all_zero(channel(out, 4, 3)));
    EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcOff);
    EXPECT_EQ(rig.shared->ltc_b.state.load(), kLtcOff);
    EXPECT_EQ(rig.shared->ltc_b.jump_count.load(), 0u);
}

struct GateCase
{
    bool live;
    bool ltc;
    bool b_valid;
};

TEST(OutputMixerRouting, LtcBNeedsOnAirLtcOnAndAValidTimecodeBDeck)
{
    // The first row opens all the gates, the next three close one each, and the last closes all of
    // them, so every gate is shown to matter by itself.
    const GateCase cases[] = {
        {true, true, true},  {false, true, true},   {true, false, true},
        {true, true, false}, {false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "live " << c.live << ", ltc " << c.ltc << ", valid " << c.b_valid);
        MixerRig rig;
        rig.go_live();
        rig.set_live([&](feed::LiveSnapshot& l) { l.live_flag = c.live; });
        rig.shared->ltc_enabled = c.ltc;
        rig.set_live([&](feed::LiveSnapshot& l) { l.timecode_b_valid = c.b_valid; });
        // The tracks get separate channels, so sound on one can be traced to a single track.
        rig.shared->ltc_channel_mask = 0b01;
        rig.shared->ltc_b_channel_mask = 0b10;
        OutputMixer mixer(rig.inputs(), 48'000, 2, 25);
        const auto out = run(mixer, 9'600, &rig);
        const bool b_runs = c.live && c.ltc && c.b_valid;
        EXPECT_EQ(!all_zero(channel(out, 2, 1)), b_runs);
        EXPECT_EQ(!all_zero(channel(out, 2, 0)), c.live && c.ltc) << "LTC A needs on air and LTC on only";
        EXPECT_EQ(rig.shared->ltc_b.state.load(), b_runs ? kLtcSending : kLtcOff);
        EXPECT_EQ(rig.shared->ltc_b.jump_count.load(), b_runs ? 1u : 0u);
    }
}

TEST(OutputMixerRouting, ChannelThirtyThreeUsesMaskBitOne)
{
    MixerRig rig;
    rig.go_live();
    rig.shared->ltc_channel_mask = 0b10;
    rig.shared->metro_channel_mask = 0;
    // The smallest count that includes index 33. The mask bit is the index modulo 32, so 33 shares
    // bit 1 with channel 1.
    constexpr std::size_t kChannels = 34;
    OutputMixer mixer(rig.inputs(), 48'000, kChannels, 25);
    const auto out = run(mixer, 9'600, &rig);
    const auto one = channel(out, kChannels, 1);
    EXPECT_FALSE(all_zero(one));
    EXPECT_EQ(channel(out, kChannels, 33), one);
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (c != 1 && c != 33) {
            EXPECT_TRUE(all_zero(channel(out, kChannels, c))) << c;
        }
    }
}

TEST(OutputMixerRouting, ThreeSourcesOnOneChannelAddUpUnclipped)
{
    struct Gains
    {
        float timecode;
        float metronome;
    };
    for (const Gains gains : {Gains{1.0F, 1.0F}, Gains{0.5F, 0.25F}}) {
        SCOPED_TRACE(testing::Message() << gains.timecode << " / " << gains.metronome);
        MixerRig rig;
        rig.go_live();
        rig.shared->timecode_gain = gains.timecode;
        rig.shared->metronome_gain = gains.metronome;
        // Channel 0 gets all three sources, while channels 1, 2 and 3 carry LTC A, LTC B and the
        // click alone. The separate copies are what the sum is checked against.
        rig.shared->ltc_channel_mask = 0b0011;
        rig.shared->ltc_b_channel_mask = 0b0101;
        rig.shared->metro_channel_mask = 0b1001;
        rig.shared->metronome_enabled = true;
        // Longer than the 19'456 frames that the run really mixes, so the click sounds in every
        // frame compared.
        rig.downbeat_click->assign(20'000, 0.9F);
        *rig.beat = 1;
        OutputMixer mixer(rig.inputs(), 48'000, 4, 25);
        const auto out = run(mixer, 19'200, &rig);
        const auto all = channel(out, 4, 0);
        const auto a = channel(out, 4, 1);
        const auto b = channel(out, 4, 2);
        const auto m = channel(out, 4, 3);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The comparison is exact, and float addition depends on its order: a mixer that adds
            // the sources in another order than A, B, click can differ in the last bit and fail
            // here.
            mismatches += all[i] != a[i] + b[i] + m[i] ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(m[0], 0.9F * gains.metronome);
        EXPECT_NEAR(*std::max_element(a.begin(), a.end()), 0.3125F * gains.timecode, 0.01F);
        // Only full gain can pass 1.0: the click's 0.9 plus one LTC peak of about 0.31 gives 1.21.
        // With the lower gains the sum stays near 0.54 at most.
        if (gains.timecode == 1.0F) {
            EXPECT_GT(*std::max_element(all.begin(), all.end()), 1.0F) << "no clipping";
        }
    }
}

TEST(OutputMixerTracks, ResetRulesAndDeckChange)
{
    MixerRig rig;
    rig.shared->ltc_a.state = kLtcSending; // the previous stream's last word
    OutputMixer mixer(rig.inputs(), 48'000, 1, 25);
    // The rig is not on air yet, so these buffers start no track.
    run(mixer, 4'800, &rig);
    EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending) << "a track never started leaves the status";

    rig.go_live();
    run(mixer, 9'600, &rig);
    EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending);
    EXPECT_EQ(rig.shared->ltc_a.jump_count.load(), 1u);

    // A change of the followed deck restarts the track.
    rig.set_live([&](feed::LiveSnapshot& l) { l.live_deck = 2; });
    run(mixer, 9'600, &rig);
    EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending);
    // The new deck and the step of the time back to 100 s reach the mixer in the same buffer and
    // together count as one jump.
    EXPECT_EQ(rig.shared->ltc_a.jump_count.load(), 2u);

    struct Stop
    {
        const char* name;
        void (*apply)(MixerRig&);
        // Returns a reference so that the live status is read after the stop. The lambdas below
        // spell out their return type because a deduced one would be a value and would not convert
        // to this pointer type.
        const LtcStatus& (*status)(const MixerRig&);
    };
    const Stop stops[] = {
        {"off air", [](MixerRig& r) { r.set_live([](feed::LiveSnapshot& l) { l.live_flag = false; }); },
         [](const MixerRig& r) -> const LtcStatus& { return r.shared->ltc_b; }},
        {"LTC off", [](MixerRig& r) { r.shared->ltc_enabled = false; },
         [](const MixerRig& r) -> const LtcStatus& { return r.shared->ltc_a; }},
        {"Timecode B without data",
         [](MixerRig& r) { r.set_live([](feed::LiveSnapshot& l) { l.timecode_b_valid = false; }); },
         [](const MixerRig& r) -> const LtcStatus& { return r.shared->ltc_b; }},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        MixerRig fresh;
        fresh.go_live();
        OutputMixer running(fresh.inputs(), 48'000, 1, 25);
        run(running, 9'600, &fresh);
        EXPECT_EQ(stop.status(fresh).state.load(), kLtcSending);
        stop.apply(fresh);
        std::vector<float> block(kBuffer);
        // A single buffer must be enough to report the track as off.
        running.mix_output_buffer(block);
        EXPECT_EQ(stop.status(fresh).state.load(), kLtcOff);
    }
}

// Idle is "nothing may sound": off air or LTC off, with the metronome off; the block is silence then.
TEST(OutputMixerIdle, IdleOnlyWhenNeitherLtcNorTheMetronomeMayRun)
{
    struct Case
    {
        bool live;
        bool ltc;
        bool metronome;
        StreamDemand demand;
    };
    // The demand follows the switches, not the sound: a metronome that is on gives kPlay even
    // though this rig has no beat waiting and empty click sounds.
    const Case cases[] = {
        {false, false, false, StreamDemand::kIdle}, {false, true, false, StreamDemand::kIdle},
        {true, false, false, StreamDemand::kIdle},  {true, true, false, StreamDemand::kPlay},
        {false, false, true, StreamDemand::kPlay},  {true, false, true, StreamDemand::kPlay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "live " << c.live << ", LTC " << c.ltc << ", metronome " << c.metronome);
        MixerRig rig;
        rig.go_live();
        rig.set_live([&](feed::LiveSnapshot& l) { l.live_flag = c.live; });
        rig.shared->ltc_enabled = c.ltc;
        rig.shared->metronome_enabled = c.metronome;
        OutputMixer mixer(rig.inputs(), 48'000, 2, 25);
        // Filled with a non-zero value, so an idle mixer that returned without writing the block
        // would be noticed.
        std::vector<float> block(2 * kBuffer, 7.0F);
        EXPECT_EQ(mixer.mix_output_buffer(block), c.demand);
        if (c.demand == StreamDemand::kIdle) {
            EXPECT_TRUE(all_zero(block));
        }
    }
}

// Between an idle buffer and the next the stream may have slept for any time: a click cut off by the
// metronome going off does not come back, and a beat left in the trigger meanwhile is not played late.
TEST(OutputMixerIdle, NoStaleClickOrBeatAfterARest)
{
    MixerRig rig;
    rig.downbeat_click->assign(kClickLength, kDownbeat);
    rig.beat_click->assign(kClickLength, kBeat);
    rig.shared->metronome_enabled = true;
    OutputMixer mixer(rig.inputs(), 48'000, 1, 25);
    // Plays 40 of the click's 100 samples, which leaves 60 that could wrongly come back later.
    std::vector<float> block(40);
    *rig.beat = 1;
    EXPECT_EQ(mixer.mix_output_buffer(block), StreamDemand::kPlay);
    EXPECT_EQ(block[0], kDownbeat);

    rig.shared->metronome_enabled = false;
    EXPECT_EQ(mixer.mix_output_buffer(block), StreamDemand::kIdle);
    *rig.beat = 2; // a beat while the stream rests
    // Switched on only after the beat was stored, so the next buffer is the first after the rest
    // and finds an old beat waiting. It must take that beat without playing it.
    rig.shared->metronome_enabled = true;
    EXPECT_EQ(mixer.mix_output_buffer(block), StreamDemand::kPlay);
    EXPECT_TRUE(all_zero(block)) << "neither the old click's rest nor the stale beat";
    EXPECT_EQ(rig.beat->load(), 0);

    *rig.beat = 2;
    mixer.mix_output_buffer(block);
    EXPECT_EQ(block[0], kBeat) << "the next beat clicks as usual";
}

// The status log sleeps until the mixer rings: once per change of a state or jump count, never for
// a frame that changes neither.
TEST(OutputMixerIdle, TheStatusWordRingsOnlyForChanges)
{
    MixerRig rig;
    rig.go_live();
    OutputMixer mixer(rig.inputs(), 48'000, 1, 25);
    const WakeWord& word = rig.shared->ltc_status_changes;
    // Reads the running total of rings, so each check below gives the sum since the start, not the
    // rings of one step.
    const auto rings = [&] { return word.value(); };

    // A and B start (off -> stopped with a jump, one ring each), then both send (one ring each).
    run(mixer, 48'000, &rig);
    EXPECT_EQ(rig.shared->ltc_a.state.load(), kLtcSending);
    EXPECT_EQ(rings(), 4u);
    // A second of steady frames changes nothing the log reports.
    std::vector<float> block(kBuffer);
    // The run above ended at 100 + 94 * 512 / 48'000 = 101.0027 s, so starting from 101.0 steps
    // back by less than 3 ms. That is too little to count as a jump.
    double t = 101.0;
    for (int i = 0; i < 94; ++i, t += static_cast<double>(kBuffer) / 48'000) {
        rig.set_live([&](feed::LiveSnapshot& l) {
            l.live_seconds = t;
            l.timecode_b_seconds = t + 100.0;
        });
        mixer.mix_output_buffer(block);
    }
    EXPECT_EQ(rings(), 4u);
    // A jump of A by a minute: one ring; B goes off air with A: one more each.
    rig.set_live([&](feed::LiveSnapshot& l) {
        // Only A moves by a minute; B goes on from where the loop left it, so a single ring is
        // expected.
        l.live_seconds = t + 60.0;
        l.timecode_b_seconds = t + 100.0;
    });
    // The picture stays the same for these four buffers, about 43 ms, and this short standstill
    // must not ring either.
    for (int i = 0; i < 4; ++i) {
        mixer.mix_output_buffer(block);
    }
    EXPECT_EQ(rig.shared->ltc_a.jump_count.load(), 2u);
    EXPECT_EQ(rings(), 5u);
    rig.set_live([&](feed::LiveSnapshot& l) { l.live_flag = false; });
    EXPECT_EQ(mixer.mix_output_buffer(block), StreamDemand::kIdle);
    // Both tracks switch off in the same buffer, yet each rings for itself: 5 + 2 = 7.
    EXPECT_EQ(rings(), 7u);
    mixer.mix_output_buffer(block);
    EXPECT_EQ(rings(), 7u) << "an idle buffer rings nothing";
}

TEST(OutputMixerTracks, DegenerateBlocks)
{
    MixerRig rig;
    rig.go_live();
    // With no channels there are no frames to count or fill; the call only has to return.
    OutputMixer none(rig.inputs(), 48'000, 0, 25);
    std::vector<float> nothing;
    none.mix_output_buffer(nothing);

    OutputMixer stereo(rig.inputs(), 48'000, 2, 25);
    // 3'000 whole stereo frames, far more than kBuffer, plus one sample that belongs to no frame.
    std::vector<float> odd(2 * 3000 + 1, 7.0F);
    stereo.mix_output_buffer(odd);
    EXPECT_EQ(odd.back(), 0.0F) << "a sample past the last whole frame is cleared";
    // No 7.0 may remain, so the mixer must have written the whole block, not just its first part.
    EXPECT_EQ(std::count(odd.begin(), odd.end(), 7.0F), 0);
}

} // namespace
} // namespace qm::audio
