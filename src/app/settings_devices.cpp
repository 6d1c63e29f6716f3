// The settings pages' device lists over ALSA, through the program's device cache.
#include "app/settings_devices.hpp"

#include "audio/audio_device_lists.hpp"
#include "midi/midi_port_lists.hpp"

namespace qm::app {

// Answers the settings pages' device questions by passing each to a list function of the audio or
// MIDI code, with this object's device access and the shared cache_. The cache is held by
// reference, so it must outlive this object.
std::vector<std::string> CachedSettingsDevices::audio_devices()
{
    return audio::list_audio_output_devices(*audio_, cache_);
}

std::shared_ptr<const devices::DeviceCaps> CachedSettingsDevices::audio_device(const std::string& label)
{
    return audio::find_audio_device_cached(*audio_, cache_, label);
}

std::optional<std::vector<std::string>> CachedSettingsDevices::midi_input_ports()
{
    return midi::list_midi_ports(*midi_, cache_);
}

std::optional<std::vector<std::string>> CachedSettingsDevices::midi_output_ports()
{
    return midi::list_midi_output_ports(*midi_, cache_);
}

} // namespace qm::app
