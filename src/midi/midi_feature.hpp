// The MIDI devices as a feature: the mapping, the devices, the clock and timecode outputs, the feed's
// notes and clock, and the mapping saved at shutdown.
#pragma once

#include "midi/midi_devices.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::midi {

// Services: the devices (the mapping from midi_mapping.json and the thread at start-up), then the clock
// and timecode outputs. Feed listeners: the MIDI output's feed events, when the devices have an output.
// Shutdown saves: the mapping, to midi_mapping.json.
std::shared_ptr<const services::Feature> make_midi_feature(std::shared_ptr<MidiDevices> midi);

} // namespace qm::midi
