// The MIDI services' start and restart steps.
#include "midi/midi_service.hpp"

#include "logging/log.hpp"

namespace qm::midi {

// Start-up and settings changes are turned into calls on the MIDI devices object. The mapping is
// loaded before the thread starts, so the first incoming message already finds its bindings, and
// the same path goes to the input for later saves.
void MidiDevicesService::start(const services::StartContext& context)
{
    if (!mapping_) {
        return;
    }
    const auto& path = mapping_path_ ? mapping_path_ : context.paths.midi_mapping;
    mapping_->load(load_midi_mapping(path).map);
    context.note("midi mapping");
    midi_->start(MidiInput{mapping_, context.mediator, path});
}

void MidiDevicesService::restart(const Settings& s, const services::RestartContext&)
{
    if (!s.midi_enabled) {
        midi_->close_devices();
        return;
    }
    // An unset device sends no command, so clearing one name in the settings does not by itself
    // close that device.
    if (const auto& output = s.midi_settings.midi_output_device) {
        log::logger()->info("Setting MIDI output device to {}", *output);
        midi_->set_output_device(*output);
    }
    if (const auto& input = s.midi_settings.midi_input_devices) {
        log::logger()->info("Setting MIDI input device to {}", *input);
        midi_->set_input_device(*input);
    }
}

void MidiClockService::restart(const Settings& s, const services::RestartContext&)
{
    midi_->set_clock_enabled(s.midi_clock_enabled);
    midi_->set_timecode_enabled(s.midi_timecode_enabled);
}

} // namespace qm::midi
