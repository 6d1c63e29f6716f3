// The settings window's MIDI port choices, through the process-wide device cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/device_cache.hpp"
#include "midi/midi_port_access.hpp"

namespace qm::midi {

// The client the lists are read through (the input's client name).
inline constexpr const char* kMidiListClientName = "QuillmarshViewerPro MIDI Input";

// Display names of the ports that can be read from and subscribed to (the input choice); nothing, and
// nothing cached, when no sequencer client can be opened. Thread-safe: yes.
std::optional<std::vector<std::string>> list_midi_ports(MidiPortAccess& access, devices::DeviceCache& cache);

// The same for ports that can be written to and subscribed to (the output choice).
std::optional<std::vector<std::string>> list_midi_output_ports(MidiPortAccess& access,
                                                               devices::DeviceCache& cache);

// Display names of the ports of one client's listing that allow `direction`, in its order.
std::vector<std::string> port_names(const std::vector<MidiPortInfo>& ports, MidiDirection direction);

} // namespace qm::midi
