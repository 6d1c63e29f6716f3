// The settings pages' device lists over ALSA, through the program's device cache.
#pragma once

#include "audio/audio_device_access.hpp"
#include "controller/settings_handlers.hpp"
#include "devices/device_cache.hpp"
#include "midi/midi_port_access.hpp"

#include <memory>

namespace qm::app {

// "Audio output" devices and their capabilities, and the "MIDI output" port lists. Thread-safe: yes.
class CachedSettingsDevices final : public controller::SettingsDevices
{
  public:
    CachedSettingsDevices(std::shared_ptr<audio::AudioDeviceAccess> audio,
                          std::shared_ptr<midi::MidiPortAccess> midi, devices::DeviceCache& cache)
        : audio_(std::move(audio)), midi_(std::move(midi)), cache_(cache)
    {
    }

    std::vector<std::string> audio_devices() override;
    std::shared_ptr<const devices::DeviceCaps> audio_device(const std::string& label) override;
    std::optional<std::vector<std::string>> midi_input_ports() override;
    std::optional<std::vector<std::string>> midi_output_ports() override;

  private:
    std::shared_ptr<audio::AudioDeviceAccess> audio_;
    std::shared_ptr<midi::MidiPortAccess> midi_;
    devices::DeviceCache& cache_;
};

} // namespace qm::app
