// The real MIDI thread on a scripted port: the manager's senders, shutdown, and the processing thread's
// live timecode and tempo coming out as quarter frames and clock.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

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

} // namespace
} // namespace qm::midi
