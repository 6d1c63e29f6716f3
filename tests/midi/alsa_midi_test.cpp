// The ALSA sequencer access: the event coder round trip (no kernel needed), a missing sequencer, and a
// smoke test through the kernel's MIDI Through port where one exists.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "midi/alsa_midi_port_access.hpp"
#include "midi/midi_bytes.hpp"
#include "midi/midi_port_lists.hpp"
#include "midi/midi_thread.hpp"
#include "support/log_capture.hpp"

namespace qm::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Opening a client is the probe itself: `access` and anything it opened go out of scope on return,
// so nothing stays open for the test that asked. The sequencer tests use the answer in opposite
// ways, one skipping on true and the other on false.
bool sequencer_present()
{
    AlsaMidiPortAccess access;
    return access.open_client("QuillmarshViewerPro test").has_value();
}

TEST(AlsaMidi, EveryOutputMessageRoundTripsThroughTheCoder)
{
    // The first row is a note-on with velocity 0, the running-status-friendly way to end a note.
    // It has to come back as 0x91, not rewritten to a note-off 0x81.
    std::vector<Bytes> messages = {
        {0x91, 0x48, 0x00}, {0x90, 60, 100}, {0x81, 72, 0x00}, {0xB2, 7, 64}, {kTimingClock}};
    // One timecode gives eight data bytes, here 0x04 up to 0x72, and each travels as its own
    // two-byte message behind the quarter frame status.
    for (std::uint8_t data : quarter_frame_data({1, 2, 3, 4, 25})) {
        messages.push_back({kQuarterFrame, data});
    }
    for (const auto& m : messages) {
        const auto back = alsa_midi_round_trip(m);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, m); // running status off: the status byte always comes back
    }
    // Two note-ons in a row keep their status bytes.
    const Bytes first{0x90, 60, 100};
    EXPECT_EQ(*alsa_midi_round_trip(first), first);
    // With running status the repeated 0x90 could be dropped and leave {60, 100}, which would fail
    // here.
    EXPECT_EQ(*alsa_midi_round_trip(first), first);
}

TEST(AlsaMidi, AnIncompleteMessageIsAnError)
{
    // Status 0x90 takes two data bytes, so with 60 alone no event is complete.
    const Bytes half{0x90, 60};
    EXPECT_FALSE(alsa_midi_round_trip(half));
}

TEST(AlsaMidi, WithoutASequencerTheOutputFailsCleanlyAndTheListsGiveNothing)
{
    if (sequencer_present()) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    // The capture has to exist before the engine handles the command, or the failure line would be
    // logged unseen.
    test::LogCapture log{{log::logger("midi")}};
    auto timing = std::make_shared<SystemMidiTiming>();
    auto connected = std::make_shared<std::atomic<bool>>(false);
    MidiEngine engine{std::make_shared<AlsaMidiPortAccess>(), timing, connected,
                      std::make_shared<PendingLearn>()};
    engine.handle(MidiCommand{midi_command::SetOutputDevice{"Midi Through:Midi Through Port-0 14:0"}});
    std::vector<std::string> errors;
    for (const auto& line : log.lines()) {
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test. A line that mentions ALSA later on still counts as an error.
        if (line.rfind("debug ALSA", 0) != 0) { // ALSA's own lines, routed to our log
            errors.push_back(line);
        }
    }
    // Comparing the whole list also fails on a second error line, so one failed open must be
    // reported once.
    EXPECT_EQ(errors, std::vector<std::string>{"error Failed to create MidiOutput context"});
    EXPECT_FALSE(connected->load());

    AlsaMidiPortAccess access;
    devices::DeviceCache cache;
    // The expected answer is nullopt rather than an empty list, which keeps "could not ask" apart
    // from "no ports".
    EXPECT_EQ(list_midi_ports(access, cache), std::nullopt);
    EXPECT_EQ(list_midi_output_ports(access, cache), std::nullopt);
}

TEST(AlsaMidi, ANoteAndAQuarterFrameThroughMidiThrough)
{
    if (!sequencer_present()) {
        GTEST_SKIP() << "no ALSA sequencer here (load snd-seq-dummy for the MIDI Through port)";
    }
    AlsaMidiPortAccess access;
    auto out_client = access.open_client(kOutputClientName);
    auto in_client = access.open_client(kInputClientName);
    ASSERT_TRUE(out_client && in_client);
    const auto ports = (*out_client)->ports();
    // The same port is the output's destination and the input's source, so it must allow both
    // directions.
    const auto through = std::find_if(ports.begin(), ports.end(), [](const MidiPortInfo& p) {
        return p.client_name == "Midi Through" && port_allows(p, MidiDirection::kOutput) &&
               port_allows(p, MidiDirection::kInput);
    });
    if (through == ports.end()) {
        GTEST_SKIP() << "no MIDI Through port (load snd-seq-dummy)";
    }
    // The input callback holds references to these three. Declared before `input`, they are
    // destroyed after it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Bytes> received;
    // The input is connected before anything is sent, since the sequencer delivers an event to the
    // subscribers it has at that moment.
    auto input = (*in_client)
                     ->connect(*through, MidiDirection::kInput, kInputClientName,
                               [&](std::span<const std::uint8_t> m) {
                                   std::lock_guard lock(mutex);
                                   received.emplace_back(m.begin(), m.end());
                                   arrived.notify_all();
                               });
    ASSERT_TRUE(input) << input.error();
    auto output = (*out_client)->connect(*through, MidiDirection::kOutput, kOutputClientName, {});
    ASSERT_TRUE(output) << output.error();
    const std::vector<Bytes> sent = {{0x90, 60, 100}, {kQuarterFrame, 0x23}};
    for (const auto& m : sent) {
        ASSERT_TRUE((*output)->send(m));
    }
    // Declared last, the lock is released first at scope exit, so a callback waiting for the mutex
    // can finish before `output` and `input` are destroyed.
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so messages that arrived before this line are not
    // missed. After two seconds without both, the comparison below still runs, under the lock, and
    // shows what did arrive.
    arrived.wait_for(lock, std::chrono::seconds(2), [&] { return received.size() >= sent.size(); });
    EXPECT_EQ(received, sent);
}

} // namespace
} // namespace qm::midi
