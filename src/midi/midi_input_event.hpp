// MidiInputEvents (one MIDI control: note, control change or program change) and the MIDI mapping entry.
#pragma once

#include "messages/mediator_message.hpp"
#include "state/json_record.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace qm::midi {

namespace midi_input {

struct Note
{
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    auto operator<=>(const Note&) const = default;
};

struct Cc
{
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    auto operator<=>(const Cc&) const = default;
};

struct Program
{
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
    auto operator<=>(const Program&) const = default;
};

} // namespace midi_input

// Two events are the same binding exactly when variant, channel and number are equal.
using MidiInputEvents = std::variant<midi_input::Note, midi_input::Cc, midi_input::Program>;

// One binding of midi_mapping.json: a MIDI control and the mediator message it posts.
struct MidiMappingEntry
{
    MidiInputEvents event;
    MediatorMessage action;
    bool operator==(const MidiMappingEntry&) const = default;
};

// "Note { channel: 1, note: 60 }"; pretty: one field per line, indented by four spaces, each
// followed by a comma. Thread-safe: yes.
std::string midi_event_debug_text(const MidiInputEvents& event, bool pretty = false);

// "Numeric(0, 0, 1.0)", "String(2, 1, \"\")": the value always with a decimal point, the text quoted and
// escaped as a debug text. Thread-safe: yes.
std::string mediator_message_debug_text(const MediatorMessage& message);

// Reads one entry, the array [event, action], brackets included; errors carry line and column.
// Event: {"Note": {"channel": c, "note": n}} or {"Note": [c, n]} (likewise "Cc" with "controller"
// and "Program" with "program"). Action: {"Numeric": [key, deck, value]} or
// {"String": [key, deck, text]}. Thread-safe: no (one reader per text).
json_record::ReadResult<MidiMappingEntry> read_midi_mapping_entry(json_record::Reader& reader);

} // namespace qm::midi
