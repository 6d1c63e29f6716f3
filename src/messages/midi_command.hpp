// MidiCommand: a command to the MIDI thread (devices, switching MIDI off, learning).
#pragma once

#include "messages/mediator_message.hpp"

#include <string>
#include <variant>

namespace qm {

namespace midi_command {

// Connect the output to the port with this display name.
struct SetOutputDevice
{
    std::string name;
    bool operator==(const SetOutputDevice&) const = default;
};

// Connect the input to the port with this display name.
struct SetInputDevice
{
    std::string name;
    bool operator==(const SetInputDevice&) const = default;
};

// Close the input and the output.
struct DisableMidi
{
    bool operator==(const DisableMidi&) const = default;
};

// The next mapped input binds to this action.
struct StartLearning
{
    MediatorMessage action;
    bool operator==(const StartLearning&) const = default;
};

struct StopLearning
{
    bool operator==(const StopLearning&) const = default;
};

} // namespace midi_command

using MidiCommand =
    std::variant<midi_command::SetOutputDevice, midi_command::SetInputDevice, midi_command::DisableMidi,
                 midi_command::StartLearning, midi_command::StopLearning>;

} // namespace qm
