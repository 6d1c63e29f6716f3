// The MIDI input callback: reading, learning, mapping, and saving what was learned.
#include "midi/midi_input.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace qm::midi {

// Turns incoming MIDI bytes into a control, then either binds it to the pending learn target or
// posts the action already bound to it. `midi_input_callback` wraps this path for the input thread
// and shares the pending target with whoever starts learning. For example, 0x93 0x3C 0x40 reads as
// `Note` on channel 3, number 60.
std::optional<MidiInputEvents> read_midi_input_event(std::span<const std::uint8_t> message)
{
    if (message.size() < 2) {
        return std::nullopt;
    }
    const std::uint8_t status = message[0];
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    const std::uint8_t number = message[1];
    switch (status & 0xF0) {
    case 0x80:
        return midi_input::Note{channel, number};
    case 0x90:
        // A note on of velocity 0 is the release of a keyboard that never sends note off.
        if (message.size() < 3 || message[2] == 0) {
            return std::nullopt;
        }
        return midi_input::Note{channel, number};
    case 0xB0:
        return midi_input::Cc{channel, number};
    case 0xC0:
        return midi_input::Program{channel, number};
    default:
        return std::nullopt;
    }
}

void handle_midi_input_message(std::span<const std::uint8_t> message, PendingLearn& pending_learn,
                               const MidiInput& input)
{
    const auto event = read_midi_input_event(message);
    if (!event) {
        return;
    }
    std::optional<MediatorMessage> target;
    {
        std::unique_lock lock(pending_learn.mutex);
        // Swapping with an empty optional takes and clears the target in one step, so only one
        // message can consume it. The lock ends here, before the printing and file writing below.
        target.swap(pending_learn.target);
    }
    if (target) {
        const std::string line =
            fmt::format("Mapping MIDI message {} to mediator event {}\n", midi_event_debug_text(*event),
                        mediator_message_debug_text(*target));
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        input.mapping->bind(*event, std::move(*target));
        // Saved now, not only at shutdown: a crash or a power cut must not lose a binding just learned.
        if (input.mapping_path) {
            if (auto saved = save_midi_mapping(*input.mapping, input.mapping_path); !saved) {
                // A failed save is only logged; the binding stays in the mapping in memory.
                log::logger("midi")->error("Failed to write MIDI mapping file: {}", saved.error());
            }
        }
        // Returning here keeps the learning press from also triggering its new action.
        return;
    }
    if (!input.mediator) {
        return;
    }
    if (auto action = input.mapping->find(*event)) {
        input.mediator->post(std::move(*action));
    }
}

MidiInputCallback midi_input_callback(std::shared_ptr<PendingLearn> pending_learn, MidiInput input)
{
    return [pending_learn = std::move(pending_learn),
            input = std::move(input)](std::span<const std::uint8_t> message) {
        // An exception leaving the thread's function would terminate the process.
        try {
            handle_midi_input_message(message, *pending_learn, input);
        } catch (const std::exception& e) {
            log::logger("midi")->error("Failed to handle MIDI input: {}", e.what());
        }
    };
}

} // namespace qm::midi
