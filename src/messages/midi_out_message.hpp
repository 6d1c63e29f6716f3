// MidiOutMessage: a message for the MIDI output, a fixed-size record (channels 0-based).
#pragma once

#include <cstdint>
#include <type_traits>
#include <variant>

namespace qm {

namespace midi_out {

struct NoteOn
{
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    bool operator==(const NoteOn&) const = default;
};

// Always sent with release velocity 0.
struct NoteOff
{
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    bool operator==(const NoteOff&) const = default;
};

struct ControlChange
{
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    bool operator==(const ControlChange&) const = default;
};

// One full run of eight quarter frames; `rate` is whole frames per second (29 for 29.97).
struct Timecode
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    std::uint8_t rate = 0;
    bool operator==(const Timecode&) const = default;
};

// Only wakes the thread.
struct Beat
{
    bool operator==(const Beat&) const = default;
};

struct Tempo
{
    double bpm = 0.0;
    bool operator==(const Tempo&) const = default;
};

struct SetClockEnabled
{
    bool enabled = false;
    bool operator==(const SetClockEnabled&) const = default;
};

struct SetTimecodeEnabled
{
    bool enabled = false;
    bool operator==(const SetTimecodeEnabled&) const = default;
};

} // namespace midi_out

using MidiOutMessage =
    std::variant<midi_out::NoteOn, midi_out::NoteOff, midi_out::ControlChange, midi_out::Timecode,
                 midi_out::Beat, midi_out::Tempo, midi_out::SetClockEnabled, midi_out::SetTimecodeEnabled>;

// Moved through the queue by copy, never through the heap.
static_assert(std::is_trivially_copyable_v<MidiOutMessage>);

} // namespace qm
