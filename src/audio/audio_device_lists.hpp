// The settings window's audio output devices by label, their capabilities and the lookup of a label.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_device_access.hpp"
#include "devices/device_cache.hpp"

namespace qm::audio {

// The rates and period sizes the settings window may offer.
inline constexpr std::uint32_t kCandidateRates[] = {44100, 48000, 96000, 128000};
inline constexpr std::uint32_t kCandidateBufferSizes[] = {128, 256, 512, 1024, 2048};

// "{name} (Alsa)": the first line of a non-empty description, else the PCM name. Thread-safe: yes.
std::string device_label(const AudioDeviceInfo& device);

// Output-only devices and those that name no direction. Thread-safe: yes.
bool is_output_capable(const AudioDeviceInfo& device);

// The capabilities of a device with these ranges (see DeviceCaps). Thread-safe: yes.
devices::DeviceCaps device_caps_from(std::span<const OutputConfigRange> ranges);

// Labels of the output-capable devices, in enumeration order, cached. Thread-safe: yes.
std::vector<std::string> list_audio_output_devices(AudioDeviceAccess& access, devices::DeviceCache& cache);

// The output-capable device with this label, always from a fresh enumeration. Thread-safe: yes.
std::optional<AudioDeviceInfo> find_output_device_by_name(AudioDeviceAccess& access,
                                                          const std::string& label);

// The capabilities behind a label, cached also when there are none (no such device, or its ranges
// cannot be read). Thread-safe: yes.
std::shared_ptr<const devices::DeviceCaps>
find_audio_device_cached(AudioDeviceAccess& access, devices::DeviceCache& cache, const std::string& label);

} // namespace qm::audio
