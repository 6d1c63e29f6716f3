// The ALSA device access on PCMs of a self-contained configuration: hints, labels, a file PCM opened by
// its label, LTC on air decoded from the captured file, the worker resting off air and a device that
// fails for good.
#include "audio/alsa_audio_device_access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/alsa_test_config.hpp"
#include "audio/audio_device_lists.hpp"
#include "audio/audio_manager.hpp"
#include "audio/ltc_decoder.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

namespace qm::audio {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Publishes the live picture with `change` applied, standing in for the processing thread.
template <class Change> void publish_live(feed::LiveDeckState& live, Change&& change)
{
    feed::LiveSnapshot now = live.live();
    change(now);
    live.publish_live(now);
}

// alsa-lib reads its configuration once per process: this is the one config of this binary, set before
// the first ALSA call. The null slaves are inline, so no device of the machine leaks in.
struct AlsaWorld
{
    qm::test::TempDir dir{"qm-alsa"};
    std::filesystem::path capture = dir.path() / "capture.raw";
    AlsaWorld()
    {
        // A description broken inside its quotes: the label is its first line.
        qm::test::write_text(dir.path() / "asound.conf",
                             test::file_pcm_config(capture, "QM Capture\nsecond line") +
                                 "pcm.quiet { type null hint { show on description \"Quiet Out\" } }\n"
                                 "pcm.nodesc { type null hint { show on } }\n"
                                 // Every write of its file fails: a device that is gone for good.
                                 "pcm.qmfull { type file slave.pcm { type null } file \"/dev/full\" "
                                 "format \"raw\" }\n");
        ::setenv("ALSA_CONFIG_PATH", (dir.path() / "asound.conf").c_str(), 1);
    }
};

AlsaWorld& world()
{
    static AlsaWorld w;
    return w;
}

TEST(AlsaAudio, LabelsAndCapabilitiesFromTheConfig)
{
    world();
    AlsaAudioDeviceAccess access;
    devices::DeviceCache cache;
    EXPECT_EQ(list_audio_output_devices(access, cache),
              (Lines{"QM Capture (Alsa)", "Quiet Out (Alsa)", "nodesc (Alsa)"}));
    const auto caps = find_audio_device_cached(access, cache, "QM Capture (Alsa)");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->sample_rates, (std::vector<std::uint32_t>{44100, 48000, 96000, 128000}));
    EXPECT_EQ(caps->max_channels, kMaxOfferedChannels); // a plugin PCM's channel maximum is capped
    EXPECT_FALSE(find_audio_device_cached(access, cache, "Nothing (Alsa)"));
    const auto config = access.default_output_config("qmfile");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, (DefaultOutputConfig{2, 48000}));
    EXPECT_FALSE(access.default_output_config("no-such-pcm"));
}

// On air with the live deck's time moving in real time: the file decodes to consecutive timecodes on
// the LTC channel, and the click sounds only on its own channel.
TEST(AlsaAudio, AFilePcmOpensByItsLabelAndCarriesLtcAndClickOnTheirChannels)
{
    auto& w = world();
    std::filesystem::remove(w.capture);
    qm::test::LogCapture log{{log::logger("audio")}};
    auto manager = std::make_shared<AudioManager>(std::make_shared<AlsaAudioDeviceAccess>());
    AudioFeedCells feed;
    auto live = std::make_shared<feed::LiveDeckState>();
    feed.live = live;
    const std::vector<float> click(200, 0.5F);
    manager->start({25.0, 512, 48000, true}, {click, click}, feed);
    manager->reconfigure(AudioOutputConfig{48000, 25.0, 512, "QM Capture (Alsa)"});

    publish_live(*live, [&](feed::LiveSnapshot& l) {
        l.live_seconds = 3600.0;
        l.live_deck = 0;
        l.live_flag = true;
    });
    ASSERT_TRUE(manager->reload_output());
    EXPECT_EQ(manager->stream_rate(), 48000U);
    EXPECT_EQ(log.count("info Selected audio output device: Ok(\"qmfile\")"), 1U);
    EXPECT_EQ(log.count_starting("warning"), 0U) << log.lines().front();
    AudioMix mix;
    mix.ltc_enabled = true;
    mix.metronome_enabled = true;
    mix.ltc_channel_mask = 1;
    mix.metro_channel_mask = 2;
    manager->set_mix(mix);

    const auto start = std::chrono::steady_clock::now();
    for (auto now = start; now - start < 3s; now = std::chrono::steady_clock::now()) {
        publish_live(*live, [&](feed::LiveSnapshot& l) {
            l.live_seconds = 3600.0 + std::chrono::duration<double>(now - start).count();
        });
        if (now - start > 1s && now - start < 1100ms) {
            feed.beat_trigger->store(1);
        }
        std::this_thread::sleep_for(5ms);
    }
    manager->stop();

    const auto bytes = qm::test::read_bytes(w.capture);
    ASSERT_TRUE(bytes);
    const std::size_t frames = bytes->size() / (2 * sizeof(float));
    // Paced at about the nominal rate: three seconds, give or take the two buffers it may run ahead.
    EXPECT_GT(frames, 48000U * 5 / 2);
    EXPECT_LT(frames, 48000U * 4);
    std::vector<float> ltc(frames);
    std::vector<float> metronome(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::memcpy(&ltc[f], bytes->data() + (2 * f) * sizeof(float), sizeof(float));
        std::memcpy(&metronome[f], bytes->data() + (2 * f + 1) * sizeof(float), sizeof(float));
    }
    test::LtcDecoderPeer decoder(48000.0, 25.0, 25);
    decoder.write(ltc);
    ASSERT_GT(decoder.frames.size(), 50U);
    // The worker keeps its own time on a file PCM: starved by a loaded machine it may skip ahead to the
    // deck's time, but it never repeats a frame and plays most of the three seconds straight.
    std::size_t longest = 1;
    std::size_t current = 1;
    for (std::size_t i = 1; i < decoder.frames.size(); ++i) {
        EXPECT_GT(decoder.frames[i].number, decoder.frames[i - 1].number) << i;
        current = decoder.frames[i].number == decoder.frames[i - 1].number + 1 ? current + 1 : 1;
        longest = std::max(longest, current);
    }
    EXPECT_GE(longest, 50U);
    EXPECT_NEAR(static_cast<double>(decoder.frames.front().number), 3600.0 * 25, 25.0);

    test::LtcDecoderPeer click_channel(48000.0, 25.0, 25);
    click_channel.write(metronome);
    EXPECT_TRUE(click_channel.frames.empty());
    EXPECT_GE(std::count(metronome.begin(), metronome.end(), 0.5F), 200);
    EXPECT_EQ(
        std::count_if(metronome.begin(), metronome.end(), [](float s) { return s != 0.0F && s != 0.5F; }), 0);
}

// Waits (at most 5 s) until `done` holds.
template <typename F> bool eventually(F done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

std::uintmax_t captured_bytes(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

// An idle callback lets the queued silence play out, then the device stops: nothing more is written and
// the worker sleeps until its wake word rings, calling back once per ring; the first block to play
// starts the device again.
TEST(AlsaAudio, AnIdleWorkerWritesNothingAndCallsBackOncePerRing)
{
    auto& w = world();
    std::filesystem::remove(w.capture);
    AlsaAudioDeviceAccess access;
    auto wake = std::make_shared<WakeWord>();
    std::atomic<int> calls{0};
    std::atomic<bool> play{false};
    std::atomic<int> errors{0};
    auto built = access.build_output_stream(
        "qmfile", StreamConfig{2, 48000, 512},
        [&](std::span<float> block) {
            ++calls;
            std::fill(block.begin(), block.end(), play ? 0.25F : 0.0F);
            return play ? StreamDemand::kPlay : StreamDemand::kIdle;
        },
        [&](const std::string&) { ++errors; }, {}, wake);
    ASSERT_TRUE(built) << built.error();
    auto stream = std::move(built).value();
    ASSERT_TRUE(stream->play());

    // Two periods of silence fill the device buffer of two periods; the third idle block stops it.
    constexpr std::uintmax_t kPeriodBytes = 512 * 2 * sizeof(float);
    ASSERT_TRUE(eventually([&] { return calls >= 3; }));
    ASSERT_TRUE(eventually([&] { return captured_bytes(w.capture) >= 2 * kPeriodBytes; }));
    for (int ring = 1; ring <= 3; ++ring) {
        wake->ring();
        ASSERT_TRUE(eventually([&] { return calls >= 3 + ring; }));
        EXPECT_EQ(calls, 3 + ring) << "one call per ring, no more";
    }
    EXPECT_EQ(captured_bytes(w.capture), 2 * kPeriodBytes) << "nothing written while idle";

    play = true;
    wake->ring();
    ASSERT_TRUE(eventually([&] { return captured_bytes(w.capture) >= 12 * kPeriodBytes; }));
    stream.reset();
    EXPECT_EQ(errors, 0) << "a stopped device does not underrun";
    const auto bytes = qm::test::read_bytes(w.capture);
    ASSERT_TRUE(bytes);
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    const std::size_t silence = 2 * 512 * 2;
    EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + silence, [](float v) { return v == 0.0F; }));
    EXPECT_TRUE(std::all_of(samples.begin() + silence, samples.end(), [](float v) { return v == 0.25F; }));
}

// Through the manager: a stream opened off air rests; going on air (the feed's refresh) brings LTC from
// the live time at once, and going off air again rests it once more.
TEST(AlsaAudio, OffAirRestsAndOnAirPlaysLtcAgain)
{
    auto& w = world();
    std::filesystem::remove(w.capture);
    auto manager = std::make_shared<AudioManager>(std::make_shared<AlsaAudioDeviceAccess>());
    AudioFeedCells feed;
    auto live = std::make_shared<feed::LiveDeckState>();
    feed.live = live;
    manager->start({25.0, 512, 48000, true}, {}, feed);
    manager->reconfigure(AudioOutputConfig{48000, 25.0, 512, "QM Capture (Alsa)"});
    ASSERT_TRUE(manager->reload_output());
    AudioMix mix;
    mix.ltc_enabled = true;
    mix.ltc_channel_mask = 1;
    manager->set_mix(mix);
    const auto events = manager->feed_events();

    constexpr std::uintmax_t kPeriodBytes = 512 * 2 * sizeof(float);
    ASSERT_TRUE(eventually([&] { return captured_bytes(w.capture) >= 2 * kPeriodBytes; }));
    const auto rested = captured_bytes(w.capture);
    EXPECT_LE(rested, 4 * kPeriodBytes) << "off air the worker writes only the silence that ends the play";

    // On air for two seconds, the feed refreshing every 5 ms as the live time moves.
    publish_live(*live, [&](feed::LiveSnapshot& l) {
        l.live_seconds = 600.0;
        l.live_flag = true;
    });
    const auto start = std::chrono::steady_clock::now();
    for (auto now = start; now - start < 2s; now = std::chrono::steady_clock::now()) {
        publish_live(*live, [&](feed::LiveSnapshot& l) {
            l.live_seconds = 600.0 + std::chrono::duration<double>(now - start).count();
        });
        events->on_live_tempo({});
        std::this_thread::sleep_for(5ms);
    }
    publish_live(*live, [&](feed::LiveSnapshot& l) { l.live_flag = false; });
    events->on_live_tempo({});
    ASSERT_TRUE(eventually([&] { return manager->shared()->ltc_a.state.load() == kLtcOff; }));
    std::uintmax_t settled = 0;
    ASSERT_TRUE(eventually([&] {
        const auto size = captured_bytes(w.capture);
        const bool same = size == settled;
        settled = size;
        return same;
    }));
    for (int i = 0; i < 3; ++i) {
        manager->set_mix(mix); // rings: the worker looks, finds nothing to play and sleeps again
    }
    ASSERT_TRUE(eventually([&] { return manager->shared()->ltc_a.state.load() == kLtcOff; }));
    const auto bytes = qm::test::read_bytes(w.capture);
    manager->stop();
    ASSERT_TRUE(bytes);

    const std::size_t frames = bytes->size() / (2 * sizeof(float));
    std::vector<float> ltc(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::memcpy(&ltc[f], bytes->data() + (2 * f) * sizeof(float), sizeof(float));
    }
    // About two seconds of sound, then at most a device buffer and a period of silence.
    EXPECT_GT(frames, 48000U * 3 / 2);
    EXPECT_LT(frames, 48000U * 3);
    test::LtcDecoderPeer decoder(48000.0, 25.0, 25);
    decoder.write(ltc);
    ASSERT_GT(decoder.frames.size(), 35U);
    // The first frame comes from the live time at the moment of going on air.
    EXPECT_NEAR(static_cast<double>(decoder.frames.front().number), 600.0 * 25, 3.0);
    const auto first_sound = std::find_if(ltc.begin(), ltc.end(), [](float v) { return v != 0.0F; });
    // The follow rule's silent frame, and one more while the source has not yet moved a whole frame
    // (the worker starts up to two periods ahead of the live time).
    EXPECT_LE(static_cast<std::size_t>(first_sound - ltc.begin()) * sizeof(float) * 2, rested + 2 * 1920 * 8)
        << "sound within two LTC frames of the rest's silence";
    for (std::size_t i = 1; i < decoder.frames.size(); ++i) {
        EXPECT_GT(decoder.frames[i].number, decoder.frames[i - 1].number) << i;
    }
}

// A write the device cannot recover from: the stream says it is lost, once, and then leaves the handle
// alone (no more writes, errors or blocks asked for) until it is dropped.
TEST(AlsaAudio, AnUnrecoverableWriteIsToldLostOnceAndTheHandleLeftAlone)
{
    world();
    AlsaAudioDeviceAccess access;
    std::atomic<int> calls{0};
    std::atomic<int> errors{0};
    std::atomic<int> lost{0};
    std::mutex mutex;
    std::string lost_text;
    auto built = access.build_output_stream(
        "qmfull", StreamConfig{2, 48000, 512},
        [&](std::span<float> block) {
            ++calls;
            std::fill(block.begin(), block.end(), 0.25F);
            return StreamDemand::kPlay;
        },
        [&](const std::string&) { ++errors; },
        [&](const std::string& error) {
            std::lock_guard lock(mutex);
            lost_text = error;
            ++lost;
        },
        nullptr);
    ASSERT_TRUE(built) << built.error();
    auto stream = std::move(built).value();
    ASSERT_TRUE(stream->play());
    ASSERT_TRUE(eventually([&] { return lost > 0; }));
    const int calls_then = calls;
    const int errors_then = errors;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(calls, calls_then);
    EXPECT_EQ(errors, errors_then);
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(lost_text.find("recovery failed"), std::string::npos) << lost_text;
    }
    stream.reset();
}

TEST(AlsaAudio, AFixedPeriodTheDeviceCannotTakeFailsTheBuild)
{
    world();
    AlsaAudioDeviceAccess access;
    const auto play = [](std::span<float>) { return StreamDemand::kPlay; };
    auto built = access.build_output_stream(
        "quiet", StreamConfig{2, 48000, 0}, play, [](const std::string&) {}, {}, nullptr);
    EXPECT_FALSE(built);
    auto missing = access.build_output_stream(
        "no-such-pcm", StreamConfig{2, 48000, 512}, play, [](const std::string&) {}, {}, nullptr);
    EXPECT_FALSE(missing);
}

} // namespace
} // namespace qm::audio
