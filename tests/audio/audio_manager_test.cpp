// The audio manager on a scripted device access: device choice, rate fallback, the two buffer candidates,
// error thinning, Apply, the metronome offset, a device lost on air and the "ltc-log" thread.
#include "audio/audio_manager.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "audio/audio_service.hpp"
#include "audio/ltc_status_log.hpp"
#include "audio/testing/fake_audio_device_access.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "support/log_capture.hpp"

namespace qm::audio {
namespace {

using testing::FakeAudioDevice;
using testing::FakeAudioDeviceAccess;
using testing::range;
using Lines = std::vector<std::string>;

// Puts the program on or off air, standing in for the processing thread.
void set_on_air(feed::LiveDeckState& live, bool on)
{
    // The snapshot is copied, changed in one field and published whole, so the deck time and the
    // other fields keep their values.
    feed::LiveSnapshot now = live.live();
    now.live_flag = on;
    live.publish_live(now);
}

FakeAudioDevice fake_device(std::string pcm, std::optional<std::string> description = std::nullopt)
{
    FakeAudioDevice device;
    device.info = AudioDeviceInfo{std::move(pcm), std::move(description), PcmDirection::kOutput};
    return device;
}

// The default device and one card, "Card (Alsa)"; no timer thread unless a test starts it.
struct ManagerRig
{
    // The rig and the manager share this access, so a test can rescript a device after the manager
    // has started, and the next Apply meets the change.
    std::shared_ptr<FakeAudioDeviceAccess> access = std::make_shared<FakeAudioDeviceAccess>();
    std::shared_ptr<AudioManager> manager;
    // Being a member, the capture is in place before the constructor body runs, so lines logged by
    // `start` count too. An expected count of 1 therefore covers the start and all Applies of the
    // rig.
    test::LogCapture log{{log::logger("audio")}};

    // The values are frame rate, buffer size, sample rate and whether output is enabled. `start`
    // opens no stream by itself: the journals expected below begin with the build of the first
    // Apply.
    explicit ManagerRig(AudioStartConfig config = {30.0, 512, 44100, true})
    {
        access->add(fake_device(kDefaultPcmName));
        access->add(fake_device("hw:1", "Card"));
        manager = std::make_shared<AudioManager>(access);
        manager->start(config, {{0.5F}, {0.25F}}, {});
    }
    // Reconfiguring comes first, since the reload opens the stream from the settings it finds. The
    // result is dropped because some tests want the reload to fail; they look at `has_stream` and
    // the log instead.
    void apply(std::optional<std::string> device, std::uint32_t rate = 44100, std::uint64_t buffer = 512)
    {
        manager->reconfigure(AudioOutputConfig{rate, 30.0, buffer, std::move(device)});
        (void)manager->reload_output();
    }
};

TEST(AudioManager, ChoosesTheLabelledDeviceElseTheDefault)
{
    struct Row
    {
        std::optional<std::string> label;
        std::string pcm;
        bool warns; // else a default device is named at info level, as none was chosen
    };
    // A label is the description followed by " (Alsa)", so only "Card (Alsa)" reaches hw:1. Both
    // unmatched labels still end with a stream, on the default device.
    const Row rows[] = {
        {std::nullopt, "default", false},
        {"Card (Alsa)", "hw:1", false},
        {"Unplugged (Alsa)", "default", true},
        {"hw:1 (Alsa)", "default", true}, // labels are matched exactly, the PCM name is not a label here
    };
    for (const auto& row : rows) {
        ManagerRig rig;
        rig.apply(row.label);
        ASSERT_TRUE(rig.manager->has_stream());
        EXPECT_EQ(rig.access->last_stream()->pcm_name, row.pcm);
        // The same sentence comes at two levels: a warning when a label was given but not found,
        // info when no label was given. A label that matches logs neither.
        EXPECT_EQ(rig.log.count("warning Using default audio output device."), row.warns ? 1U : 0U);
        EXPECT_EQ(rig.log.count("info Using default audio output device."), row.label ? 0U : 1U);
        // The PCM named here is the one taken after any fallback, so "Unplugged (Alsa)" reports
        // "default".
        EXPECT_EQ(rig.log.count("info Selected audio output device: Ok(\"" + row.pcm + "\")"), 1U);
    }
}

TEST(AudioManager, SettlesTheRateOnTheDeviceRanges)
{
    struct Row
    {
        std::uint32_t requested;
        // Holds either a list of ranges or the error of a failed query, so an empty list and a
        // failed query are separate cases with different results.
        Result<std::vector<OutputConfigRange>> ranges;
        std::uint32_t opened;
        std::string warning;
    };
    // 44,100 lies within 8,000 to 48,000 and is kept. In the second row no range contains it, and
    // 96,000 is opened although 48,000 is nearer. An empty list ends at 48,000, but a failed query
    // proves nothing against the requested rate, so that is tried as it stands.
    const Row rows[] = {
        {44100, std::vector<OutputConfigRange>{range(2, 8000, 48000), range(2, 96000, 96000)}, 44100, ""},
        {44100, std::vector<OutputConfigRange>{range(2, 48000, 48000), range(2, 96000, 96000)}, 96000,
         "warning Requested sample rate 44100 Hz not supported by device; falling back to 96000 Hz"},
        {44100, std::vector<OutputConfigRange>{}, 48000,
         "warning Requested sample rate 44100 Hz not supported by device; falling back to 48000 Hz"},
        {44100, Error{"busy"}, 44100,
         "warning Could not query supported configs (busy); using requested rate 44100 Hz"},
    };
    for (const auto& row : rows) {
        ManagerRig rig;
        // Scripted before the Apply, because the ranges are asked for while the stream is being
        // opened.
        rig.access->device("hw:1").ranges = row.ranges;
        rig.apply("Card (Alsa)", row.requested);
        EXPECT_EQ(rig.manager->stream_rate(), row.opened);
        // Counts warnings of whatever text, so an extra one fails the row even when the expected
        // line is there.
        EXPECT_EQ(rig.log.count_starting("warning"), row.warning.empty() ? 0U : 1U);
        if (!row.warning.empty()) {
            EXPECT_EQ(rig.log.count(row.warning), 1U);
        }
    }
}

TEST(AudioManager, ARefusedFixedBufferFallsBackToTheDefaultBuffer)
{
    ManagerRig rig;
    // Four frames is a size the fake device refuses, which forces the second candidate at the same
    // rate and channel count.
    rig.apply("Card (Alsa)", 48000, 4);
    // Both attempts are journalled in order, but only the one that succeeded is played. There is
    // no "drop" line, since the refused build left no stream behind.
    EXPECT_EQ(rig.access->journal,
              (Lines{"build hw:1 2ch 48000 4", "build hw:1 2ch 48000 default", "play hw:1"}));
    EXPECT_EQ(rig.log.count_containing("warning build_output_stream failed with fixed buffer config: "), 1U);
    EXPECT_EQ(rig.log.count_starting("warning"), 1U);
    EXPECT_EQ(rig.log.count("info Building audio output stream with config (fixed buffer): StreamConfig { "
                            "channels: 2, sample_rate: SampleRate(48000), buffer_size: Fixed(4) }"),
              1U);
    EXPECT_EQ(rig.log.count("info Building audio output stream with config (default buffer): StreamConfig { "
                            "channels: 2, sample_rate: SampleRate(48000), buffer_size: Default }"),
              1U);
    // Only the low 32 bits of the stored size reach the stream.
    ManagerRig wide;
    // The stored size is 4,294,967,552, which is 2^32 + 256. Cut to 32 bits it is 256, a size the
    // device accepts at the first attempt.
    wide.apply("Card (Alsa)", 48000, (std::uint64_t{1} << 32) | 256);
    EXPECT_EQ(wide.access->journal.front(), "build hw:1 2ch 48000 256");
}

TEST(AudioManager, FailuresLeaveNoStream)
{
    struct Row
    {
        const char* name;
        // Runs on the access after the rig has started and before the Apply, so the failure
        // strikes the first opening.
        std::function<void(FakeAudioDeviceAccess&)> script;
        bool output_enabled;
        Lines expected; // the lines of this failure
    };
    const Row rows[] = {
        {"both candidates",
         [](FakeAudioDeviceAccess& a) { a.device("hw:1").build_error = "device busy"; },
         true,
         {"warning build_output_stream failed with fixed buffer config: device busy",
          "warning build_output_stream failed with default buffer config: device busy",
          "error Failed to build audio output stream: all stream configs failed"}},
        {"default configuration",
         [](FakeAudioDeviceAccess& a) { a.device("hw:1").default_config = Error{"no such card"}; },
         true,
         {"error Failed to query default output config for device: \"hw:1\": no such card"}},
        {"output disabled",
         [](FakeAudioDeviceAccess&) {},
         false,
         {"info Audio output disabled; not opening an output stream"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Whether output is enabled is set at the start only. The configuration passed by `apply`
        // has no such field, so the Apply must leave the disabled state as it was.
        ManagerRig rig({30.0, 512, 48000, row.output_enabled});
        row.script(*rig.access);
        rig.apply("Card (Alsa)", 48000);
        EXPECT_FALSE(rig.manager->has_stream());
        for (const auto& line : row.expected) {
            EXPECT_EQ(rig.log.count(line), 1U) << line;
        }
        // With output disabled the reload has to return before it touches the devices: nothing is
        // built and the device list is not even read.
        if (!row.output_enabled) {
            EXPECT_TRUE(rig.access->journal.empty());
            EXPECT_EQ(rig.access->enumerations, 0);
        }
    }
}

TEST(AudioManager, StreamErrorsAreThinned)
{
    test::LogCapture log{{log::logger("audio")}};
    std::atomic<std::uint64_t> counter{0};
    // The first three occurrences are logged, then one in each thousand: 1001 and 2001. The loop
    // runs to 2001 so that it ends exactly on the second of these.
    for (int i = 0; i < 2001; ++i) {
        log_audio_stream_error(counter, "underrun");
    }
    // Compares the whole list, so a line too many fails as well as one missing.
    EXPECT_EQ(log.lines(), (Lines{"error an error occurred on stream (occurrence 1): underrun",
                                  "error an error occurred on stream (occurrence 2): underrun",
                                  "error an error occurred on stream (occurrence 3): underrun",
                                  "error an error occurred on stream (occurrence 1001): underrun",
                                  "error an error occurred on stream (occurrence 2001): underrun"}));
}

TEST(AudioManager, EachOpeningCountsItsOwnErrors)
{
    ManagerRig rig;
    rig.apply(std::nullopt);
    for (int i = 0; i < 12; ++i) {
        rig.access->last_stream()->error("xrun");
    }
    EXPECT_EQ(rig.log.count_containing("occurrence"), 3U); // the twelfth logs nothing
    // The second Apply builds a new stream whose count starts again at 1. Were the count carried
    // over, the next error would be the thirteenth and log nothing, leaving one "occurrence 1"
    // line instead of two.
    rig.apply(std::nullopt);
    rig.access->last_stream()->error("xrun");
    EXPECT_EQ(rig.log.count("error an error occurred on stream (occurrence 1): xrun"), 2U);
}

TEST(AudioManager, ApplyingTwiceStopsTheFirstStreamBeforeBuildingTheSecond)
{
    ManagerRig rig;
    rig.apply("Card (Alsa)");
    rig.apply("Card (Alsa)");
    // The drop must stand before the second build. A hardware PCM can usually be opened only once,
    // so building first could find the device still held by the manager's own old stream.
    EXPECT_EQ(rig.access->journal, (Lines{"build hw:1 2ch 44100 512", "play hw:1", "drop hw:1",
                                          "build hw:1 2ch 44100 512", "play hw:1"}));
    // The fake access keeps its streams after they are dropped, which lets a test ask about the
    // first one here.
    EXPECT_TRUE(rig.access->streams[0]->dropped);
    EXPECT_FALSE(rig.access->streams[1]->dropped);
}

// The click offset is heard in frames of the running stream, so it follows a fallback rate.
TEST(AudioManager, MetronomeOffsetUsesTheRateTheStreamOpened)
{
    struct Row
    {
        std::uint32_t requested;
        std::vector<OutputConfigRange> ranges;
        bool open;
        std::int32_t samples;
    };
    // The samples are the rate times 0.010 s: 480 at 48,000 Hz, 960 at 96,000 Hz and 441 at 44,100
    // Hz.
    const Row rows[] = {
        {48000, {range(2, 8000, 192000)}, true, 480},
        {44100, {range(2, 96000, 96000)}, true, 960},  // fell back: 10 ms at 96,000 Hz
        {44100, {range(2, 96000, 96000)}, false, 441}, // nothing open: the requested rate
    };
    for (const auto& row : rows) {
        ManagerRig rig;
        rig.access->device("hw:1").ranges = row.ranges;
        if (!row.open) {
            // The build error meets the fixed and the default buffer alike, so no stream opens and
            // there is no running rate to use.
            rig.access->device("hw:1").build_error = "busy";
        }
        rig.apply("Card (Alsa)", row.requested);
        AudioMix mix;
        mix.metronome_offset_ms = 10.0F;
        rig.manager->set_mix(mix);
        EXPECT_EQ(rig.manager->shared()->metronome_offset_samples.load(), row.samples) << row.requested;
    }
    // A later Apply that falls back again keeps the offset in step with the new stream.
    ManagerRig rig;
    AudioMix mix;
    mix.metronome_offset_ms = 10.0F;
    rig.apply("Card (Alsa)", 48000);
    rig.manager->set_mix(mix);
    // The offset stands at 480 from the first opening at 48,000 Hz. The mix is not set again after
    // this, so the 960 expected below can only come from the reload working it out anew.
    rig.access->device("hw:1").ranges = std::vector<OutputConfigRange>{range(2, 96000, 96000)};
    rig.apply("Card (Alsa)", 48000);
    EXPECT_EQ(rig.manager->shared()->metronome_offset_samples.load(), 960);
}

TEST(AudioManager, TheStreamMixesTheSharedRecords)
{
    auto access = std::make_shared<FakeAudioDeviceAccess>();
    access->add(fake_device(kDefaultPcmName));
    AudioManager manager(access);
    AudioFeedCells feed;
    // Each click is two mono samples long. The sound at 0.5 is the one that a beat trigger of 1
    // plays below.
    manager.start({30.0, 512, 48000, true}, {{0.5F, 0.5F}, {0.25F, 0.25F}}, feed);
    ASSERT_TRUE(manager.reload_output());
    AudioMix mix;
    mix.metronome_enabled = true;
    mix.metro_channel_mask = 2; // the second channel only
    manager.set_mix(mix);
    feed.beat_trigger->store(1);
    // Eight samples are four stereo frames. They start at 9.0 so that a sample the mixer leaves
    // unwritten shows up, as silence has to be written too.
    std::vector<float> block(8, 9.0F);
    access->last_stream()->data(block);
    // The click fills the second channel of frames 0 and 1; the first channel and the last two
    // frames are zero.
    EXPECT_EQ(block, (std::vector<float>{0.0F, 0.5F, 0.0F, 0.5F, 0.0F, 0.0F, 0.0F, 0.0F}));
    EXPECT_EQ(feed.beat_trigger->load(), 0); // taken by the mixer
}

// Off air with the metronome off the stream may rest; what can end the rest rings the manager's wake
// word: a new mix, and each refresh of the feed that finds the program on air with LTC on.
TEST(AudioManager, AnIdleStreamIsWokenByTheMixAndByGoingOnAir)
{
    auto access = std::make_shared<FakeAudioDeviceAccess>();
    access->add(fake_device(kDefaultPcmName));
    AudioManager manager(access);
    AudioFeedCells feed;
    auto live = std::make_shared<feed::LiveDeckState>();
    feed.live = live;
    manager.start({25.0, 512, 48000, true}, {}, feed);
    ASSERT_TRUE(manager.reload_output());
    const auto stream = access->last_stream();
    // Stream and manager must hold the same wake word, or a ring by the manager would not reach a
    // resting stream.
    ASSERT_EQ(stream->wake, manager.output_wake());
    const WakeWord& wake = *manager.output_wake();
    std::vector<float> block(8);
    EXPECT_EQ(stream->data(block), StreamDemand::kIdle);

    AudioMix mix;
    mix.ltc_enabled = true;
    // The word is a counter, so the tests compare it before and after an action instead of
    // expecting a fixed value.
    const std::uint32_t before_mix = wake.value();
    manager.set_mix(mix);
    EXPECT_EQ(wake.value(), before_mix + 1);
    EXPECT_EQ(stream->data(block), StreamDemand::kIdle) << "LTC alone waits for the program to go on air";

    const auto events = manager.feed_events();
    ASSERT_TRUE(events);
    struct Refresh
    {
        bool live;
        bool ltc;
        bool rings;
    };
    // The ring does not depend on a change: the third row repeats the second and must ring again.
    // Off air, or with LTC off, a refresh leaves the stream at rest.
    const Refresh refreshes[] = {
        {false, true, false}, {true, true, true},    {true, true, true},
        {true, false, false}, {false, false, false},
    };
    for (const auto& r : refreshes) {
        set_on_air(*live, r.live);
        mix.ltc_enabled = r.ltc;
        manager.set_mix(mix);
        // Read after `set_mix`, which rings the word itself; read earlier, the difference would
        // count that ring as well.
        const std::uint32_t before = wake.value();
        events->on_live_tempo({});
        EXPECT_EQ(wake.value() - before, r.rings ? 1u : 0u) << "live " << r.live << ", LTC " << r.ltc;
    }
    // The last row left the program off air with LTC off, so both are turned on again before the
    // stream is expected to play.
    set_on_air(*live, true);
    mix.ltc_enabled = true;
    manager.set_mix(mix);
    EXPECT_EQ(stream->data(block), StreamDemand::kPlay);
    manager.stop();
    EXPECT_FALSE(manager.feed_events()) << "nothing to wake after the stop";
}

// LTC on air through a device that then fails for good (the stream tells it lost), or through one that
// an Apply cannot open again: the outputs go off as when the output stops, the status log says so and
// sends no progress line for a frozen time; the lost stream is kept until the next Apply, which opens the
// device again at once.
TEST(AudioManager, AFailedDeviceTurnsLtcOffUntilAnApplyOpensItAgain)
{
    struct Row
    {
        const char* how;
        // Takes the whole rig, since a failure comes either from the running stream itself or from
        // an Apply that goes wrong.
        std::function<void(ManagerRig&)> fail;
        bool stream_kept;
        std::string error;
    };
    const Row rows[] = {
        {"lost on air",
         [](ManagerRig& rig) { rig.access->last_stream()->lost("recovery failed: I/O error"); }, true,
         "error The audio output device failed (recovery failed: I/O error); no sound until the settings "
         "are applied"},
        {"not built again",
         [](ManagerRig& rig) {
             // Only the build fails here, after the old stream has been dropped, so the manager is
             // left without any stream.
             rig.access->device("default").build_error = "connection refused";
             rig.apply(std::nullopt);
         },
         false, "error Failed to build audio output stream: all stream configs failed"},
        {"not there at the Apply",
         [](ManagerRig& rig) {
             rig.access->device("default").default_config = Error{"no such card"};
             rig.apply(std::nullopt);
         },
         false, "error Failed to query default output config for device: \"default\": no such card"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        ManagerRig rig;
        auto live = std::make_shared<feed::LiveDeckState>();
        set_on_air(*live, true);
        // Starts the rig's manager a second time, now with the live state among its feed cells, as
        // the rig's own start passes none.
        rig.manager->start({30.0, 512, 44100, true}, {}, AudioFeedCells{live});
        rig.apply(std::nullopt);
        AudioMix mix;
        mix.ltc_enabled = true;
        mix.ltc_channel_mask = 1;
        rig.manager->set_mix(mix);
        const AudioSharedState& shared = *rig.manager->shared();
        // The deck plays: its time moves with the blocks the stream takes.
        double seconds = 10.0;
        // Four blocks of 2,048 frames are about 186 ms, more than five LTC frames at 30 to the
        // second. The deck time goes from 10.0 to about 10.186 s, hence the "00:00:10:" expected
        // at the switch to off. The last stream is looked up on each pass, so the same lambda
        // serves the stream opened later.
        const auto play = [&] {
            std::vector<float> block(2 * 2048);
            StreamDemand demand = StreamDemand::kIdle;
            for (int i = 0; i < 4; ++i) {
                seconds += 2048.0 / 44100.0;
                feed::LiveSnapshot now = live->live();
                now.live_seconds = seconds;
                live->publish_live(now);
                demand = rig.access->last_stream()->data(block);
            }
            return demand;
        };
        ASSERT_EQ(play(), StreamDemand::kPlay);
        ASSERT_EQ(shared.ltc_a.state.load(), kLtcSending);

        test::LogCapture status_lines{{log::logger("audio")}};
        // The status log takes its time from the caller, so the seconds below are made up and the
        // test does not wait for them.
        const auto start = LtcStatusLog::time_point{};
        LtcStatusLog log(30, start);
        // This tick lets the log see LTC as sending before the failure; without it there would be
        // no "sending -> off" change to report.
        log.tick(shared, start);
        const std::uint32_t changes = shared.ltc_status_changes.value();
        // Taken before the failure. A failed build adds no stream, so one more than this is
        // expected after the device is back.
        const std::size_t streams = rig.access->streams.size();
        row.fail(rig);
        EXPECT_EQ(shared.ltc_a.state.load(), kLtcOff);
        EXPECT_EQ(shared.ltc_b.state.load(), kLtcOff);
        EXPECT_NE(shared.ltc_status_changes.value(), changes) << "the status log is not woken";
        EXPECT_EQ(rig.log.count(row.error), 1U) << ::testing::PrintToString(rig.log.lines());
        EXPECT_EQ(rig.manager->has_stream(), row.stream_kept);
        EXPECT_EQ(rig.access->streams.back()->dropped, !row.stream_kept);
        // Six seconds of ticks give a progress line ample chance to appear, and show that the
        // change to off is reported once and not on each tick.
        for (int second = 1; second <= 6; ++second) {
            log.tick(shared, start + std::chrono::seconds(second));
        }
        EXPECT_EQ(status_lines.count_starting("info LTC A: sending -> off at 00:00:10:"), 1U)
            << ::testing::PrintToString(status_lines.lines());
        EXPECT_EQ(status_lines.count_containing("sending 00:"), 0U)
            << ::testing::PrintToString(status_lines.lines());

        // The next Apply, with the device back: dropped, built and played again, and LTC sends.
        rig.access->device("default") = fake_device(kDefaultPcmName);
        // The device was replaced as a whole just before, which clears the scripted errors. In the
        // "lost on air" row it is this Apply that drops the failed stream.
        rig.apply(std::nullopt);
        ASSERT_TRUE(rig.manager->has_stream());
        EXPECT_EQ(rig.access->streams.size(), streams + 1);
        EXPECT_TRUE(rig.access->streams.front()->dropped);
        EXPECT_EQ(rig.access->journal.back(), "play default");
        // The deck time runs on from where the first call left it, so LTC resumes at the current
        // time and not at 10.0 s.
        EXPECT_EQ(play(), StreamDemand::kPlay);
        EXPECT_EQ(shared.ltc_a.state.load(), kLtcSending);
    }
}

TEST(AudioManager, TheStatusLogThreadStartsWithAWholeRateAndAFailedSpawnIsIgnored)
{
    for (const bool fails : {false, true}) {
        auto access = std::make_shared<FakeAudioDeviceAccess>();
        std::vector<std::uint64_t> rates;
        // The thread's start is passed in as a function, so the test can note the rate it is given
        // and make the start fail.
        AudioManager manager(access, [&](std::shared_ptr<const AudioSharedState> shared, std::uint64_t rate) {
            rates.push_back(rate);
            if (fails) {
                // This is the error the standard library throws when a thread cannot be created.
                // The manager has to catch it, or it would leave `start_timer` and end the test.
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return spawn_ltc_status_logger(std::move(shared), rate);
        });
        manager.start({29.97, 512, 48000, false}, {}, {});
        manager.start_timer(ltc_timer_frame_rate(29.97));
        // 29.97 becomes 30, as the status log takes a whole number of frames to the second. The
        // single entry also shows that a failed start is not tried again.
        EXPECT_EQ(rates, std::vector<std::uint64_t>{30});
        manager.stop(); // ends the thread, which would otherwise outlive the test
        EXPECT_FALSE(manager.has_stream());
    }
}

} // namespace
} // namespace qm::audio
