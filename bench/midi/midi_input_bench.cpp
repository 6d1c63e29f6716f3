// The MIDI input callback for a bound control among 256 bindings, posting to a running mediator.
#include <benchmark/benchmark.h>

#include <array>

#include "mediator/mediator.hpp"
#include "midi/midi_input.hpp"

namespace qm::midi {
namespace {

// Times one call of the input handler per iteration on a fixed message that has a binding in the
// map, with the mediator started before the loop and shut down after it.
void BM_MidiInputBoundControl(benchmark::State& state)
{
    MidiMap map;
    for (std::uint8_t number = 0; number < 128; ++number) {
        map.emplace(midi_input::Note{0, number}, mediator_message::Numeric{0, 0, 1.0});
        map.emplace(midi_input::Cc{1, number}, mediator_message::String{2, 3, ""});
    }
    auto mediator = Mediator::create();
    if (!mediator->start()) {
        state.SkipWithError("the mediator did not start");
        return;
    }
    MidiInput input{std::make_shared<MidiMapping>(std::move(map)), mediator, std::nullopt};
    PendingLearn pending;
    // 0xB1 is a control change on channel 1 counted from zero, so controller 64 meets the Cc{1,
    // 64} binding added above.
    const std::array<std::uint8_t, 3> message{0xB1, 64, 127};
    for (auto _ : state) {
        handle_midi_input_message(message, pending, input);
    }
    state.counters["bindings"] = static_cast<double>(input.mapping->entries().size());
    mediator->shutdown();
}
BENCHMARK(BM_MidiInputBoundControl);

} // namespace
} // namespace qm::midi
