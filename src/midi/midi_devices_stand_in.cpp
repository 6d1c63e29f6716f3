// The MIDI stand-in: logs at DEBUG what it was given and opens nothing.
#include "midi/midi_devices_stand_in.hpp"

#include "logging/log.hpp"

namespace qm::midi {

void MidiDevicesStandIn::start(std::shared_ptr<MidiMapping> mapping)
{
    log::logger("stand_in")
        ->debug("MIDI is not part of this build ({} mapped controls)", mapping->entries().size());
}
void MidiDevicesStandIn::set_output_device(const std::string&) {}
void MidiDevicesStandIn::set_input_device(const std::string&) {}
void MidiDevicesStandIn::close_devices() {}
void MidiDevicesStandIn::set_clock_enabled(bool) {}
void MidiDevicesStandIn::set_timecode_enabled(bool) {}
void MidiDevicesStandIn::stop() {}

} // namespace qm::midi
