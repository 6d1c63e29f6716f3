// The real MIDI thread on a scripted port: the manager's senders, shutdown, and the processing thread's
// live timecode and tempo coming out as quarter frames and clock, with the labels the LTC of the same
// moment carries.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

#include "audio/ltc_decoder.hpp"
#include "audio/ltc_track.hpp"
#include "feed/processing/processing_fixture.hpp"
#include "midi/midi_bytes.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "support/eventually.hpp"
#include "support/process_stats.hpp"

namespace qm::midi {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string kSynth = "Synth:Port 1 20:0";

struct ManagerRig
{
    ManagerRig()
    {
        access->set_ports({testing::duplex_port(20, 0, "Synth", "Port 1")});
        manager->start({std::make_shared<MidiMapping>()});
    }
    ~ManagerRig() { manager->stop(); }

    // Waits, boundedly, until the fake has received `count` messages matching `match`.
    template <typename Match> std::vector<testing::SentMidi> wait_for(std::size_t count, Match match)
    {
        std::vector<testing::SentMidi> found;
        for (int i = 0; i < 400 && found.size() < count; ++i) {
            std::this_thread::sleep_for(10ms);
            found.clear();
            for (const auto& s : access->sent()) {
                if (match(s.message())) {
                    found.push_back(s);
                }
            }
        }
        return found;
    }

    std::shared_ptr<testing::FakeMidiPortAccess> access = std::make_shared<testing::FakeMidiPortAccess>();
    std::shared_ptr<MidiManager> manager = std::make_shared<MidiManager>(access);
};

bool is_tick(const Bytes& m)
{
    return m == Bytes{kTimingClock};
}

bool is_quarter_frame(const Bytes& m)
{
    return m.size() == 2 && m[0] == kQuarterFrame;
}

// Hours, minutes, seconds, frames and rate code of eight quarter frames.
std::array<int, 5> decode_quarter_frames(const std::vector<testing::SentMidi>& pieces)
{
    std::array<int, 8> nibble{};
    for (const auto& p : pieces) {
        nibble[p.bytes[1] >> 4] = p.bytes[1] & 0x0F;
    }
    return {nibble[6] | ((nibble[7] & 1) << 4), nibble[4] | (nibble[5] << 4), nibble[2] | (nibble[3] << 4),
            nibble[0] | (nibble[1] << 4), nibble[7] >> 1};
}

TEST(MidiManager, DevicesAndSwitchesReachTheThreadAndStopJoinsIt)
{
    ManagerRig rig;
    rig.manager->set_output_device(kSynth);
    ASSERT_TRUE(qm::test::eventually([&] { return rig.manager->output_connected(); }));
    rig.manager->set_clock_enabled(true);
    EXPECT_EQ(rig.wait_for(3, is_tick).size(), 3U);
    rig.manager->start_learning(mediator_message::Numeric{0, 0, 2.0});
    ASSERT_TRUE(qm::test::eventually([&] {
        std::shared_lock lock(rig.manager->pending_learn()->mutex);
        return rig.manager->pending_learn()->target.has_value();
    }));
    rig.manager->close_devices();
    ASSERT_TRUE(qm::test::eventually([&] { return !rig.manager->output_connected(); }));
    rig.manager->stop();
    EXPECT_EQ(rig.access->open_clients(), 0);
    // After stop every send is dropped and nothing waits.
    rig.manager->set_output_device(kSynth);
    EXPECT_FALSE(rig.manager->try_send(midi_out::NoteOn{0, 60, 100}));
}

TEST(MidiManager, TheThreadRunsAtARealTimePriorityWhereTheSystemAllowsIt)
{
    ManagerRig rig;
    pid_t tid = 0;
    ASSERT_TRUE(qm::test::eventually([&] { return (tid = qm::test::thread_named("qm-midi")) != 0; }));
    EXPECT_EQ(::sched_getscheduler(tid), qm::test::real_time_allowed() ? SCHED_FIFO : SCHED_OTHER);
}

TEST(MidiManager, TheFeedSinkDropsWhenTheQueueIsFull)
{
    MidiManager manager(std::make_shared<testing::FakeMidiPortAccess>());
    // Not started: nothing drains the queue.
    for (std::size_t i = 0; i < kMidiQueueCapacity; ++i) {
        EXPECT_TRUE(manager.try_send(midi_out::Beat{}));
    }
    EXPECT_FALSE(manager.try_send(midi_out::Beat{}));
    manager.output_sink()->send_tempo(100.0); // dropped without waiting
}

TEST(MidiManager, ALiveDeckOnAirGivesQuarterFramesOfItsTimecodeAndClockAtItsTempo)
{
    ManagerRig rig;
    rig.manager->set_output_device(kSynth);
    rig.manager->set_timecode_enabled(true);
    rig.manager->set_clock_enabled(true);
    ASSERT_TRUE(qm::test::eventually([&] { return rig.manager->output_connected(); }));

    feed::testing::ProcessingFixture feed;
    feed.midi_handle->sink = rig.manager->output_sink();
    namespace lc = qm::feed::brv_event::live_command;
    qm::feed::LiveConfiguration configuration = feed.state().configuration();
    configuration.frame_rate = 25.0;
    feed.state().publish_configuration(configuration);
    feed.processor->on_command(lc::SelectLiveDeck{1});
    feed.processor->on_command(lc::SetLiveFlag{true});
    const double bpm = 60.0;
    // 01:02:03 and frames 4, 5: each update moves the live time on by one frame.
    const double start = 3600 + 2 * 60 + 3;
    for (int frame = 3; frame <= 5; ++frame) {
        feed.time(start + (frame + 0.5) / 25.0, 1, bpm);
    }
    const auto pieces = rig.wait_for(16, is_quarter_frame);
    ASSERT_EQ(pieces.size(), 16U);
    const std::vector<testing::SentMidi> first(pieces.begin(), pieces.begin() + 8);
    const std::vector<testing::SentMidi> second(pieces.begin() + 8, pieces.end());
    EXPECT_EQ(decode_quarter_frames(first), (std::array<int, 5>{1, 2, 3, 4, 1}));
    EXPECT_EQ(decode_quarter_frames(second), (std::array<int, 5>{1, 2, 3, 5, 1}));

    // The clock at 60 BPM: 41.7 ms between ticks (120 BPM would be 20.8 ms).
    const auto after = rig.access->sent().size();
    rig.wait_for(after + 12, [](const Bytes&) { return true; });
    std::vector<double> gaps_ms;
    const auto sent = rig.access->sent();
    std::optional<std::chrono::steady_clock::time_point> last;
    for (std::size_t i = after; i < sent.size(); ++i) {
        if (is_tick(sent[i].message())) {
            if (last) {
                gaps_ms.push_back(std::chrono::duration<double, std::milli>(sent[i].at - *last).count());
            }
            last = sent[i].at;
        }
    }
    ASSERT_GE(gaps_ms.size(), 5U);
    std::nth_element(gaps_ms.begin(), gaps_ms.begin() + gaps_ms.size() / 2, gaps_ms.end());
    EXPECT_NEAR(gaps_ms[gaps_ms.size() / 2], 41.67, 8.0);
}

struct RateCase
{
    double fps;
    std::int64_t first_frame;       // the live deck's frame count at the first update
    std::array<int, 4> first_label; // its hours, minutes, seconds, frames
    int rate_code;
};

// One update per frame moves the live deck on; each one sends a run of quarter frames, and the LTC
// track, reading the same live picture, plays one frame. Every frame the LTC decoder reads must be a
// label the MTC sent, and the MTC labels never skip (29.97 counts 30 labels to the second, non-drop).
TEST(MidiManager, QuarterFramesCarryTheLabelsOfTheLtcOfTheSameMomentAtEveryRate)
{
    const RateCase cases[] = {
        {24.0, 86'398, {0, 59, 59, 22}, 0},   {25.0, 89'998, {0, 59, 59, 23}, 1},
        {29.97, 1'798, {0, 0, 59, 28}, 3},    // the minute that drop-frame labels would enter at frame 2
        {29.97, 107'890, {0, 59, 56, 10}, 3}, // one real hour reads 00:59:56:12
        {30.0, 107'998, {0, 59, 59, 28}, 3},
    };
    constexpr int kUpdates = 8;
    constexpr double kSampleRate = 48'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps from frame " << c.first_frame);
        ManagerRig rig;
        rig.manager->set_output_device(kSynth);
        rig.manager->set_timecode_enabled(true);
        ASSERT_TRUE(qm::test::eventually([&] { return rig.manager->output_connected(); }));

        feed::testing::ProcessingFixture feed;
        feed.midi_handle->sink = rig.manager->output_sink();
        namespace lc = qm::feed::brv_event::live_command;
        qm::feed::LiveConfiguration configuration = feed.state().configuration();
        configuration.frame_rate = c.fps;
        feed.state().publish_configuration(configuration);
        feed.processor->on_command(lc::SelectLiveDeck{1});
        feed.processor->on_command(lc::SetLiveFlag{true});

        audio::LtcTrack track = audio::new_ltc_encoder(kSampleRate, c.fps);
        ASSERT_TRUE(track.encoder);
        audio::LtcStatus status;
        const audio::LtcSource source{feed.state(), false, 1};
        std::vector<float> ltc;
        for (int k = 0; k < kUpdates; ++k) {
            feed.time((static_cast<double>(c.first_frame + k) + 0.5) / c.fps);
            std::size_t guard = 0;
            do {
                ltc.push_back(track.next_sample(source, status));
            } while (track.read_index < track.frame_samples.size() && ++guard < 100'000);
        }

        // The first update has nothing to follow on from; each later one sends its frame.
        const auto pieces = rig.wait_for(8 * (kUpdates - 1), is_quarter_frame);
        ASSERT_EQ(pieces.size(), 8U * (kUpdates - 1));
        std::vector<std::array<int, 4>> mtc;
        for (std::size_t run = 0; run < pieces.size() / 8; ++run) {
            const auto decoded =
                decode_quarter_frames({pieces.begin() + 8 * run, pieces.begin() + 8 * run + 8});
            EXPECT_EQ(decoded[4], c.rate_code) << "run " << run;
            mtc.push_back({decoded[0], decoded[1], decoded[2], decoded[3]});
        }
        ASSERT_FALSE(mtc.empty());
        auto expected = c.first_label;
        const int base = c.fps == 29.97 ? 30 : static_cast<int>(c.fps);
        for (const auto& label : mtc) {
            // The label after `expected`, carrying into seconds, minutes and hours.
            if (++expected[3] == base) {
                expected[3] = 0;
                if (++expected[2] == 60) {
                    expected[2] = 0;
                    if (++expected[1] == 60) {
                        expected[1] = 0;
                        ++expected[0];
                    }
                }
            }
            EXPECT_EQ(label, expected);
        }

        audio::test::LtcDecoderPeer decoder(kSampleRate, c.fps, static_cast<std::uint32_t>(base));
        decoder.write(ltc);
        // The decoder may miss the first and the last frame of a run, never the inside.
        EXPECT_GE(decoder.frames.size(), static_cast<std::size_t>(kUpdates - 3));
        for (const auto& f : decoder.frames) {
            const std::array<int, 4> label{f.time.hours, f.time.mins, f.time.secs, f.time.frame};
            EXPECT_NE(std::find(mtc.begin(), mtc.end(), label), mtc.end())
                << label[0] << ":" << label[1] << ":" << label[2] << ":" << label[3]
                << " is not an MTC label";
            EXPECT_FALSE(f.drop_frame_flag);
        }
    }
}

} // namespace
} // namespace qm::midi
