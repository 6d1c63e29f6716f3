// The MIDI thread's pass on a hand-driven clock and a scripted port: ticks by deadline, output
// messages, and the device connection procedure with its log texts.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "midi/midi_bytes.hpp"
#include "midi/midi_thread.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "support/log_capture.hpp"
#include "support/process_stats.hpp"

namespace qm::midi {
namespace {

using namespace std::chrono_literals;
using testing::duplex_port;
using testing::FakeMidiPortAccess;
using testing::FakeMidiTiming;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// MIDI clock runs at 24 ticks per quarter note, so at 120 BPM a tick lasts 60 s / (120 * 24) =
// 20,833,333.3 ns, rounded to whole nanoseconds.
constexpr auto kInterval120 = std::chrono::nanoseconds(20'833'333);
const std::string kSynth = "Synth:Port 1 20:0";

// Runs a MidiEngine on the test's own thread: commands go straight into handle(), time moves
// through the fake timing, and results are read back from the fake port and the captured log. Keys
// can be read but not written, so it serves as an input and not as an output.
struct EngineRig
{
    EngineRig()
    {
        access->set_ports({duplex_port(20, 0, "Synth", "Port 1"),
                           {24, 0, "Keys", "Out only", kPortCapRead | kPortCapSubsRead}});
    }
    // Opens the output and forgets what was sent so far, so ticks() and sent() start from nothing.
    // The connection's log line and journal entries remain.
    void connect()
    {
        engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
        access->clear_sent();
    }
    std::size_t ticks() const
    {
        std::size_t n = 0;
        for (const auto& m : access->sent_messages()) {
            // The comparison adds 1 only for a message that is exactly the single clock byte.
            n += m == Bytes{kTimingClock};
        }
        return n;
    }
    // Moves the clock on and runs the tick step, as one pass of the loop would.
    void pass_after(std::chrono::nanoseconds d)
    {
        timing->advance(d);
        engine.tick_if_due();
    }

    // Members are built in this order and destroyed in reverse: the capture is in place before the
    // engine can log, timing exists before the access lambda copies it, and the engine, which
    // takes all the others, comes last.
    test::LogCapture log{{log::logger("midi")}};
    std::shared_ptr<FakeMidiTiming> timing = std::make_shared<FakeMidiTiming>();
    // The port stamps messages with the same clock the engine reads, so a sent message's time can
    // be compared exactly with a tick deadline.
    std::shared_ptr<FakeMidiPortAccess> access =
        std::make_shared<FakeMidiPortAccess>([t = timing] { return t->now(); });
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingLearn> learn = std::make_shared<PendingLearn>();
    MidiEngine engine{access, timing, connected, learn};
};

// Switching the clock on sets the first deadline one interval ahead. Switching it on again 5 ms
// later must not restart that interval, or repeated requests would keep pushing the tick away.
TEST(MidiClock, FirstTickOneIntervalAfterSwitchOnAndASecondSwitchOnMovesNothing)
{
    EngineRig rig;
    rig.connect();
    // With no tick pending the engine still returns a deadline, one day ahead.
    EXPECT_EQ(rig.engine.wait_deadline(), rig.timing->now() + std::chrono::hours(24))
        << "with the clock off nothing is due";
    const auto switched = rig.timing->now();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    EXPECT_EQ(rig.engine.next_tick(), switched + kInterval120);
    rig.timing->advance(5ms);
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    EXPECT_EQ(rig.engine.next_tick(), switched + kInterval120);
    EXPECT_EQ(rig.engine.wait_deadline(), switched + kInterval120) << "the tick itself, not now + a budget";
    // 5 ms have already passed, so this lands 1 ns before the deadline and nothing may go out. The
    // next pass adds that 1 ns, and a tick is due exactly at its deadline.
    rig.pass_after(kInterval120 - 5ms - 1ns);
    EXPECT_EQ(rig.ticks(), 0U);
    rig.pass_after(1ns);
    EXPECT_EQ(rig.ticks(), 1U);
    EXPECT_EQ(rig.engine.next_tick(), switched + 2 * kInterval120); // the grid, not now + interval
    EXPECT_EQ(rig.access->sent().front().at, switched + kInterval120);
}

// After a long stall the missed ticks are not sent in a burst: one tick goes out and the grid
// starts again from the present moment.
TEST(MidiClock, AStallGivesOneTickAndANewGrid)
{
    EngineRig rig;
    rig.connect();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    rig.pass_after(kInterval120 + 2ms); // a tick 2 ms late keeps the grid
    // With the first tick due at s and an interval T, the late tick leaves the next deadline at s
    // + T.
    const auto grid = rig.engine.next_tick();
    rig.pass_after(kInterval120 * 5); // five ticks' worth of stall
    EXPECT_EQ(rig.ticks(), 2U);
    // The clock now stands at s + 5T + 2 ms, more than four intervals past the deadline s + T. The
    // next tick is due one interval from now, at s + 6T + 2 ms, not at the old grid's s + 2T.
    EXPECT_EQ(rig.engine.next_tick(), rig.timing->now() + kInterval120);
    EXPECT_NE(rig.engine.next_tick(), grid + kInterval120);
    EXPECT_EQ(rig.engine.wait_deadline(), rig.timing->now() + kInterval120);
}

// Without real-time priority every wake-up comes late by some amount: the grid must hold for any lateness
// under one interval, over a long run, and only a whole interval missed restarts it.
TEST(MidiClock, LateTicksUnderOneIntervalKeepTheGridOverALongRun)
{
    // One degree of lateness and whether the next deadline should still be counted from the missed
    // one.
    struct Case
    {
        std::chrono::nanoseconds late;
        bool grid_kept;
    };
    // The last two kept and restarted cases meet at the boundary: one interval less 1 ns keeps the
    // grid, exactly one interval restarts it.
    for (const Case c : {Case{0ns, true}, Case{1ns, true}, Case{7ms, true}, Case{kInterval120 - 1ns, true},
                         Case{kInterval120, false}, Case{kInterval120 + 1ns, false}}) {
        EngineRig rig;
        rig.connect();
        rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
        const auto due = rig.engine.next_tick();
        // Lands at due + late whatever the clock reads now.
        rig.pass_after(due - rig.timing->now() + c.late);
        EXPECT_EQ(rig.ticks(), 1U) << c.late.count();
        EXPECT_EQ(rig.engine.next_tick(), c.grid_kept ? due + kInterval120 : rig.timing->now() + kInterval120)
            << c.late.count();
    }

    EngineRig rig;
    rig.connect();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    const auto start = rig.engine.next_tick();
    // 120 BPM is 2 beats a second, so 2 * 24 = 48 ticks a second and 2,880 in all.
    constexpr int kTicks = 48 * 60; // a minute at 120 BPM
    for (int n = 0; n < kTicks; ++n) {
        // Lateness varying from tick to tick up to most of an interval.
        const auto late = std::chrono::nanoseconds((n * 7'919'777LL) % 19'000'000LL);
        // Lateness runs 0, 7.92, 15.84, 4.76 ms and so on, below 19 ms throughout. As that is less
        // than one interval, each step forward stays above 1.8 ms and the clock never has to go
        // back.
        rig.pass_after(start + n * kInterval120 + late - rig.timing->now());
        // Each deadline is computed from the start, so any lateness leaking into the grid would
        // show at once. The assertion stops at the first tick that is off.
        ASSERT_EQ(rig.engine.next_tick(), start + (n + 1) * kInterval120) << "tick " << n;
    }
    EXPECT_EQ(rig.ticks(), static_cast<std::size_t>(kTicks));
}

// A tempo change leaves the pending deadline alone and sets the spacing of the ticks after it.
TEST(MidiClock, ANewTempoAppliesFromTheNextTick)
{
    EngineRig rig;
    rig.connect();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    const auto first = rig.engine.next_tick();
    rig.engine.handle(MidiOutMessage{midi_out::Tempo{60.0}});
    EXPECT_EQ(rig.engine.bpm(), 60.0);
    EXPECT_EQ(rig.engine.next_tick(), first);
    rig.pass_after(kInterval120);
    // At 60 BPM a tick lasts 60 s / (60 * 24) = 41,666,666.7 ns, rounded up to 41,666,667. It is
    // counted from the tick just sent.
    EXPECT_EQ(rig.engine.next_tick(), first + std::chrono::nanoseconds(41'666'667));
    rig.engine.handle(MidiOutMessage{midi_out::Tempo{10.0}}); // refused: the interval stays
    EXPECT_EQ(rig.engine.tick_interval(), std::chrono::nanoseconds(41'666'667));
}

// The clock keeps its own time independently of the port: ticks that fall due without an output
// are lost, but the deadline still advances. Once switched off, three intervals pass without a
// tick even with an output open.
TEST(MidiClock, ClockOffSendsNothingAndTicksWithoutAnOutputSendNothing)
{
    EngineRig rig;
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    rig.pass_after(kInterval120);
    EXPECT_TRUE(rig.access->sent().empty()); // no output: the grid still moves
    EXPECT_EQ(rig.engine.next_tick(), rig.timing->now() + kInterval120);
    rig.connect();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{false}});
    rig.pass_after(kInterval120 * 3);
    EXPECT_EQ(rig.ticks(), 0U);
}

// Covers the byte form of each message, the masking of values out of range, the timecode switch,
// and the order of sending. The fake clock stands still while messages are handled, so all ten
// ticks come after them.
TEST(MidiOutput, MessagesGoOutAsBytesAndOnlyTicksAndQuarterFramesAreSystemMessages)
{
    EngineRig rig;
    rig.connect();
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    rig.engine.handle(MidiOutMessage{midi_out::Timecode{1, 2, 3, 4, 25}}); // timecode still off
    rig.engine.handle(MidiOutMessage{midi_out::SetTimecodeEnabled{true}});
    // Out-of-range values are masked, not refused: channel 17 & 0x0F is 1, giving status 0x91,
    // note 200 & 0x7F is 72 (0x48), and velocity 0x80 & 0x7F is 0.
    rig.engine.handle(MidiOutMessage{midi_out::NoteOn{17, 200, 0x80}});
    rig.engine.handle(MidiOutMessage{midi_out::NoteOff{1, 72}});
    rig.engine.handle(MidiOutMessage{midi_out::ControlChange{2, 7, 64}});
    // Produces no bytes: the expected list has nothing between the control change and the quarter
    // frames.
    rig.engine.handle(MidiOutMessage{midi_out::Beat{}});
    rig.engine.handle(MidiOutMessage{midi_out::Timecode{1, 2, 3, 4, 25}});
    for (int i = 0; i < 10; ++i) {
        rig.pass_after(kInterval120);
    }
    std::vector<Bytes> expected = {{0x91, 0x48, 0x00}, {0x81, 72, 0}, {0xB2, 7, 64}};
    // The high nibble numbers the piece and the low nibble carries the data, low half of each
    // field first: frames 4, seconds 3, minutes 2, hours 1. The last piece, 0x72, holds rate code
    // 1 for 25 fps shifted left by one, plus the hour's top bit, here 0.
    for (std::uint8_t data : {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}) {
        expected.push_back({kQuarterFrame, data});
    }
    expected.insert(expected.end(), 10, Bytes{kTimingClock});
    EXPECT_EQ(rig.access->sent_messages(), expected);
    // Never Start, Stop, Continue, song position or a full frame.
    for (const auto& m : rig.access->sent_messages()) {
        for (std::uint8_t status : {0xFA, 0xFB, 0xFC, 0xF2, 0xF0}) {
            EXPECT_NE(m.front(), status);
        }
    }
}

// With no output open the messages vanish without a log line, while the timecode switch and the
// tempo are stored and hold for a later connection.
TEST(MidiOutput, WhileClosedEverythingIsDroppedSilentlyButSwitchesAndTempoApply)
{
    EngineRig rig;
    rig.engine.handle(MidiOutMessage{midi_out::NoteOn{0, 60, 100}});
    rig.engine.handle(MidiOutMessage{midi_out::NoteOff{0, 60}});
    rig.engine.handle(MidiOutMessage{midi_out::ControlChange{0, 1, 2}});
    rig.engine.handle(MidiOutMessage{midi_out::SetTimecodeEnabled{true}});
    rig.engine.handle(MidiOutMessage{midi_out::Timecode{0, 0, 1, 0, 30}});
    rig.engine.handle(MidiOutMessage{midi_out::Tempo{90.0}});
    EXPECT_TRUE(rig.access->sent().empty());
    EXPECT_TRUE(rig.log.lines().empty());
    EXPECT_TRUE(rig.engine.timecode_enabled());
    EXPECT_EQ(rig.engine.bpm(), 90.0);
}

TEST(MidiOutput, FailedSendsAreLoggedAndEveryQuarterFrameIsStillTried)
{
    EngineRig rig;
    rig.connect();
    // Set after connect(), so the port opens normally and only the sends fail.
    rig.access->set_fail_sends(true);
    rig.engine.handle(MidiOutMessage{midi_out::SetTimecodeEnabled{true}});
    rig.engine.handle(MidiOutMessage{midi_out::NoteOn{0, 60, 100}});
    rig.engine.handle(MidiOutMessage{midi_out::NoteOff{0, 60}});
    rig.engine.handle(MidiOutMessage{midi_out::ControlChange{0, 1, 2}});
    // One timecode makes eight quarter frames. A failure does not cut the run short, hence eight
    // equal error lines below.
    rig.engine.handle(MidiOutMessage{midi_out::Timecode{0, 0, 1, 0, 30}});
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    rig.pass_after(kInterval120); // a failed tick is not logged
    auto lines = rig.log.lines();
    lines.erase(lines.begin()); // the connection's line
    EXPECT_EQ(lines, (Lines{"error Failed to send MIDI note on: port gone",
                            "error Failed to send MIDI note off: port gone",
                            "error Failed to send MIDI control change: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone",
                            "error Failed to send MIDI quarter frame: port gone"}));
}

// A request for the device already open leaves the connection untouched: the journal shows one
// open and one connect, and the second request adds only a debug line.
TEST(MidiConnection, ConnectsByDisplayNameAndIgnoresARedundantRequest)
{
    EngineRig rig;
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
    EXPECT_TRUE(rig.connected->load());
    EXPECT_EQ(rig.engine.current_output(), kSynth);
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
    EXPECT_EQ(rig.log.lines(),
              (Lines{"info Connected to MIDI output port 'Synth:Port 1 20:0' (attempt 1/4)",
                     "debug MIDI output 'Synth:Port 1 20:0' already connected; ignoring redundant request"}));
    EXPECT_EQ(rig.access->journal(),
              (Lines{"open QuillmarshViewerPro MIDI Output", "connect Synth:Port 1 20:0"}));
    // A connection that succeeds at the first attempt involves no waiting.
    EXPECT_TRUE(rig.timing->sleeps().empty());
}

// The port list is looked up again for each attempt's message, and when all four fail the engine
// is left with no client open and no current output.
TEST(MidiConnection, AMissingDeviceIsTriedFourTimesThenGivenUp)
{
    EngineRig rig;
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{"Gone:Port 9 99:0"}});
    const std::string available = "[\"Synth:Port 1 20:0\"]"; // the read-only port is no output choice
    Lines expected;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        expected.push_back("error MIDI output port 'Gone:Port 9 99:0' not found (attempt " +
                           std::to_string(attempt) + "/4). Available ports: " + available);
    }
    expected.push_back("error Giving up on MIDI output port 'Gone:Port 9 99:0' after 4 attempts");
    EXPECT_EQ(rig.log.lines(), expected);
    // Each failed attempt is followed by a wait of 200 ms times its number, the fourth included,
    // which makes 2 s in total.
    EXPECT_EQ(rig.timing->sleeps(), (std::vector<std::chrono::nanoseconds>{200ms, 400ms, 600ms, 800ms}));
    EXPECT_EQ(rig.access->open_clients(), 0);
    EXPECT_FALSE(rig.connected->load());
    EXPECT_EQ(rig.engine.current_output(), std::nullopt);
}

// A port that is listed but refuses the connection is retried like a missing one. The input and
// output messages differ in wording, and only the input's error lists the available ports.
TEST(MidiConnection, AFailedConnectIsRetriedAndTheInputListsItsPorts)
{
    EngineRig rig;
    rig.access->fail_connect_attempts({1});
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
    // The fake counts connects across both directions: the output used numbers 1 and 2, so the
    // input's first attempt is number 3.
    rig.access->fail_connect_attempts({3});
    rig.engine.handle(MidiCommand{midi_command::SetInputDevice{"Keys:Out only 24:0"}});
    const std::string tail =
        "Port is present but open failed — likely in use by another application or a lagging "
        "close of a previous handle.";
    EXPECT_EQ(
        rig.log.lines(),
        (Lines{"error Failed to connect to MIDI output port 'Synth:Port 1 20:0' (attempt 1/4): Device or "
               "resource busy. " +
                   tail,
               "info Connected to MIDI output port 'Synth:Port 1 20:0' (attempt 2/4)",
               "error Failed to connect to MIDI input port 'Keys:Out only 24:0' (attempt 1/4): Device or "
               "resource busy. " +
                   tail + " Available ports: [\"Synth:Port 1 20:0\", \"Keys:Out only 24:0\"]",
               "info Connected to MIDI input port 'Keys:Out only 24:0' on attempt 2/4"}));
    EXPECT_EQ(rig.timing->sleeps(), (std::vector<std::chrono::nanoseconds>{200ms, 200ms}));
    EXPECT_EQ(rig.engine.current_input(), "Keys:Out only 24:0");
    // One client for each direction. The refused attempts leave none behind.
    EXPECT_EQ(rig.access->open_clients(), 2);
}

// Failing to create the client is not retried, unlike a missing or busy port: one error line, no
// wait, in either direction.
TEST(MidiConnection, ANoSequencerStopsAtOnce)
{
    for (const bool output : {true, false}) {
        EngineRig rig;
        rig.access->set_fail_open(true);
        if (output) {
            rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
        } else {
            rig.engine.handle(MidiCommand{midi_command::SetInputDevice{kSynth}});
        }
        EXPECT_EQ(rig.log.lines(), Lines{output ? "error Failed to create MidiOutput context"
                                                : "error Failed to create MidiInput context"});
        EXPECT_TRUE(rig.timing->sleeps().empty());
    }
}

// The old connection must be fully gone, disconnected and closed, before the new client opens. The
// single wait recorded is the 150 ms that goes with such a change.
TEST(MidiConnection, ASecondDeviceClosesTheFirstAndWaits150ms)
{
    EngineRig rig;
    rig.access->set_ports({duplex_port(20, 0, "Synth", "Port 1"), duplex_port(28, 0, "Lights", "Desk")});
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{"Lights:Desk 28:0"}});
    EXPECT_EQ(rig.access->journal(),
              (Lines{"open QuillmarshViewerPro MIDI Output", "connect Synth:Port 1 20:0",
                     "disconnect Synth:Port 1 20:0", "close QuillmarshViewerPro MIDI Output",
                     "open QuillmarshViewerPro MIDI Output", "connect Lights:Desk 28:0"}));
    EXPECT_EQ(rig.timing->sleeps(), (std::vector<std::chrono::nanoseconds>{150ms}));
    EXPECT_EQ(rig.engine.current_output(), "Lights:Desk 28:0");
    EXPECT_TRUE(rig.connected->load());
}

// Closing the devices is separate from the switches: both connections end, input first, but the
// clock goes on running at the tempo last set.
TEST(MidiConnection, DisableMidiClosesBothAndKeepsTheSwitches)
{
    EngineRig rig;
    rig.engine.handle(MidiCommand{midi_command::DisableMidi{}}); // nothing open: nothing logged
    EXPECT_TRUE(rig.log.lines().empty());
    rig.engine.handle(MidiCommand{midi_command::SetOutputDevice{kSynth}});
    rig.engine.handle(MidiCommand{midi_command::SetInputDevice{kSynth}});
    rig.engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    rig.engine.handle(MidiOutMessage{midi_out::Tempo{100.0}});
    // From here on sent() can hold only what goes out after the devices are closed.
    rig.access->clear_sent();
    rig.engine.handle(MidiCommand{midi_command::DisableMidi{}});
    const auto lines = rig.log.lines();
    // The earlier lines come from the two connections, so only the last two belong to the closing.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"info MIDI input closed (MIDI disabled)", "info MIDI output closed (MIDI disabled)"}));
    EXPECT_EQ(rig.access->open_clients(), 0);
    EXPECT_FALSE(rig.connected->load());
    EXPECT_EQ(rig.engine.current_output(), std::nullopt);
    EXPECT_EQ(rig.engine.current_input(), std::nullopt);
    EXPECT_TRUE(rig.engine.clock_running());
    EXPECT_EQ(rig.engine.bpm(), 100.0);
    rig.engine.handle(MidiOutMessage{midi_out::NoteOn{0, 60, 100}});
    // The clock still runs, so a tick falls due here and, like the note before it, has no port to
    // go to.
    rig.pass_after(kInterval120);
    EXPECT_TRUE(rig.access->sent().empty());
}

// A second request replaces the target of the first, since only one can be pending. The target is
// read without its mutex because the engine runs on this same thread.
TEST(MidiConnection, LearningSetsAndClearsThePendingTarget)
{
    EngineRig rig;
    rig.engine.handle(MidiCommand{midi_command::StartLearning{mediator_message::Numeric{0, 0, 3.0}}});
    rig.engine.handle(MidiCommand{midi_command::StartLearning{mediator_message::String{2, 1, ""}}});
    EXPECT_EQ(rig.learn->target, (std::optional<MediatorMessage>(mediator_message::String{2, 1, ""})));
    rig.engine.handle(MidiCommand{midi_command::StopLearning{}});
    EXPECT_EQ(rig.learn->target, std::nullopt);
}

// The calling thread's effective capabilities (Linux keeps them per thread) without CAP_SYS_NICE, as
// for a user without the right to real-time scheduling.
bool drop_sys_nice_here()
{
    // Process id 0 means the calling thread, and this version of the interface spreads the
    // capability bits over two 32-bit sets, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    // CAP_SYS_NICE is number 23, so this clears bit 23 in the first set. Only the effective set is
    // changed, which is the one the kernel checks.
    data[CAP_SYS_NICE / 32].effective &= ~(1U << (CAP_SYS_NICE % 32));
    return ::syscall(SYS_capset, &header, data.data()) == 0;
}

// Runs the scheduling calls on a thread of their own for each case, so neither the changed
// priority nor the dropped capability touches the test's main thread.
TEST(MidiScheduling, RealTimePriorityWhereAllowedNormalPriorityAndOneDebugLineWhereRefused)
{
    rlimit rtprio{};
    ASSERT_EQ(::getrlimit(RLIMIT_RTPRIO, &rtprio), 0);
    // Without the capability, Linux still grants a real-time priority up to this soft limit, so a
    // limit of 10 or more allows the priority 10 expected below.
    const bool limit_allows = rtprio.rlim_cur >= 10;
    struct Case
    {
        bool without_sys_nice;
        bool allowed;
    };
    for (const Case c : {Case{false, qm::test::real_time_allowed()}, Case{true, limit_allows}}) {
        SCOPED_TRACE(c.without_sys_nice ? "without CAP_SYS_NICE" : "as this process runs");
        test::LogCapture log{{log::logger("midi")}};
        // The starting values of -1 matter when the capability cannot be dropped: the thread
        // returns early and the slack check below fails instead of passing unnoticed.
        int policy = -1;
        int priority = -1;
        int policy_after_leave = -1;
        int slack = -1;
        // join() comes before the checks, so the results written through references are complete
        // when they are read.
        std::thread([&] {
            if (c.without_sys_nice && !drop_sys_nice_here()) {
                return;
            }
            enter_clock_scheduling();
            sched_param param{};
            (void)::pthread_getschedparam(::pthread_self(), &policy, &param);
            priority = param.sched_priority;
            // The timer slack, in nanoseconds, is the call's return value. It has to be read
            // before leave_clock_scheduling().
            slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
            leave_clock_scheduling();
            (void)::pthread_getschedparam(::pthread_self(), &policy_after_leave, &param);
        }).join();
        EXPECT_TRUE(slack == 0 || slack == 1) << slack; // newer kernels give real-time threads none
        // Leaving brings the thread back to the normal policy whether or not real time was
        // granted.
        EXPECT_EQ(policy_after_leave, SCHED_OTHER);
        if (c.allowed) {
            EXPECT_EQ(policy, SCHED_FIFO);
            EXPECT_EQ(priority, 10);
            EXPECT_TRUE(log.lines().empty());
        } else {
            // A refusal is not an error: the thread carries on under the normal policy and says so
            // in one debug line, while success logs nothing.
            EXPECT_EQ(policy, SCHED_OTHER);
            EXPECT_EQ(log.lines(),
                      Lines{"debug MIDI thread runs at normal priority: Operation not permitted"});
        }
    }
}

} // namespace
} // namespace qm::midi
