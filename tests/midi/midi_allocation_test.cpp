// The MIDI thread's clock pass, quarter frames and output queue never touch the heap.
#include <gtest/gtest.h>

#include "midi/midi_thread.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "support/counting_allocator.hpp"

namespace qm::midi {
namespace {

// Building the engine, opening the device and creating the queue happen before measuring starts,
// so their allocations do not count.
TEST(MidiAllocation, TicksQuarterFramesAndTheOutputQueueAllocateNothing)
{
    auto timing = std::make_shared<testing::FakeMidiTiming>();
    auto access = std::make_shared<testing::FakeMidiPortAccess>([t = timing] { return t->now(); }, 10'000);
    access->set_ports({testing::duplex_port(20, 0, "Synth", "Port 1")});
    MidiEngine engine(access, timing, std::make_shared<std::atomic<bool>>(false),
                      std::make_shared<PendingLearn>());
    engine.handle(MidiCommand{midi_command::SetOutputDevice{"Synth:Port 1 20:0"}});
    engine.handle(MidiOutMessage{midi_out::SetTimecodeEnabled{true}});
    engine.handle(MidiOutMessage{midi_out::SetClockEnabled{true}});
    MidiOutQueue queue(kMidiQueueCapacity);

    const auto usage = test::measure_allocations([&] {
        for (int i = 0; i < 500; ++i) {
            // The remainder keeps the frame number within 0 to 24, valid at 25 frames per second,
            // and the tempo cycles through 120, 121 and 122 so that successive values differ.
            queue.try_send(midi_out::Timecode{1, 2, 3, static_cast<std::uint8_t>(i % 25), 25});
            queue.try_send(midi_out::Tempo{120.0 + i % 3});
            // A deadline of now makes this a drain: it takes both queued messages and ends without
            // waiting once the queue is empty.
            while (auto message = queue.receive_until(std::chrono::steady_clock::now())) {
                engine.handle(*message);
            }
            // Moving the fake clock exactly to the deadline makes the next tick due without
            // sleeping.
            timing->advance(engine.wait_deadline() - timing->now());
            engine.tick_if_due();
        }
    });
    EXPECT_EQ(usage.allocations, 0U);
    // At least 4500 sends, nine a pass, show that work was done; an engine that sent nothing would
    // also allocate nothing.
    EXPECT_GE(access->sent().size(), 500U * 9);
}

} // namespace
} // namespace qm::midi
