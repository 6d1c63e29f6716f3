// The MIDI input callback: an incoming message read into a control, then learned or mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "midi/midi_devices.hpp"
#include "midi/midi_input_event.hpp"
#include "midi/midi_port_access.hpp"
#include "midi/midi_thread.hpp"

namespace qm::midi {

// The control a message comes from: note off and note on (velocity above 0) give `Note`, control
// change `Cc`, program change `Program`, each with the status byte's channel and the first data byte.
// Anything else, and a message too short for its kind, gives none. Thread-safe: yes.
std::optional<MidiInputEvents> read_midi_input_event(std::span<const std::uint8_t> message);

// One incoming message. With a learn target pending it takes the target (learn mode ends), binds the
// control to it, prints "Mapping MIDI message {} to mediator event {}" on standard output and saves the
// mapping when `input` names a file; the message itself is not posted. Otherwise a bound control posts
// a copy of its action to the mediator. Messages that name no control leave a pending learn alone.
// Thread-safe: yes (the port access layer's input thread).
void handle_midi_input_message(std::span<const std::uint8_t> message, PendingLearn& pending_learn,
                               const MidiInput& input);

// The callback an input connection runs: the above, with an exception logged rather than ending the
// input thread. `input.mapping` must be set.
MidiInputCallback midi_input_callback(std::shared_ptr<PendingLearn> pending_learn, MidiInput input);

} // namespace qm::midi
