// Device labels, output capability and the cached lists and capabilities.
#include "audio/audio_device_lists.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qm::audio {

// Turns enumerated PCMs into labels, and labels back into devices and their capabilities. A label
// is the only key callers hold, so a lookup enumerates again and compares freshly made labels
// until one matches. The label list and the capabilities go through the device cache, whose
// callbacks do the slow device work. Capabilities come from checking fixed candidate rates and
// period sizes against the ranges a device reports.
std::string device_label(const AudioDeviceInfo& device)
{
    std::string name = device.pcm_name;
    if (device.description && !device.description->empty()) {
        const auto& text = *device.description;
        name = text.substr(0, text.find('\n'));
        // A carriage return goes only if a line break was cut off after it: "Card\r\nPCM" gives
        // "Card", while a lone "Card\r" is kept whole.
        if (!name.empty() && name.back() == '\r' && name.size() < text.size()) {
            name.pop_back();
        }
    }
    return fmt::format("{} ({})", name, "Alsa");
}

bool is_output_capable(const AudioDeviceInfo& device)
{
    return device.direction != PcmDirection::kInput;
}

devices::DeviceCaps device_caps_from(std::span<const OutputConfigRange> ranges)
{
    devices::DeviceCaps caps;
    // With nothing known about the device, all candidate buffer sizes are offered but no rates are
    // added.
    if (ranges.empty()) {
        caps.buffer_sizes.assign(std::begin(kCandidateBufferSizes), std::end(kCandidateBufferSizes));
        return caps;
    }
    std::optional<std::uint32_t> buffer_min;
    std::optional<std::uint32_t> buffer_max;
    for (const auto& range : ranges) {
        for (const std::uint32_t rate : kCandidateRates) {
            if (range.min_rate <= rate && rate <= range.max_rate) {
                caps.sample_rates.push_back(rate);
            }
        }
        caps.max_channels = std::max(caps.max_channels, range.channels);
        if (range.buffer_min && range.buffer_max) {
            // Keeps one span around all ranges: 128 to 256 and 1024 to 2048 become 128 to 2048, so
            // 512 is offered too.
            buffer_min = std::min(buffer_min.value_or(*range.buffer_min), *range.buffer_min);
            buffer_max = std::max(buffer_max.value_or(*range.buffer_max), *range.buffer_max);
        }
    }
    // Overlapping ranges add the same rate twice, and std::unique removes only neighbours, so the
    // sort comes first.
    std::sort(caps.sample_rates.begin(), caps.sample_rates.end());
    caps.sample_rates.erase(std::unique(caps.sample_rates.begin(), caps.sample_rates.end()),
                            caps.sample_rates.end());
    for (const std::uint32_t size : kCandidateBufferSizes) {
        // Both limits are set together, so checking one is enough. When no range gave limits,
        // every candidate passes.
        if (!buffer_min || (*buffer_min <= size && size <= *buffer_max)) {
            caps.buffer_sizes.push_back(size);
        }
    }
    return caps;
}

std::vector<std::string> list_audio_output_devices(AudioDeviceAccess& access, devices::DeviceCache& cache)
{
    auto labels = cache.list(devices::DeviceList::kAudioLabels, [&] {
        std::vector<std::string> found;
        for (const auto& device : access.enumerate()) {
            if (is_output_capable(device)) {
                found.push_back(device_label(device));
            }
        }
        return std::optional(std::move(found));
    });
    return labels.value_or(std::vector<std::string>{});
}

std::optional<AudioDeviceInfo> find_output_device_by_name(AudioDeviceAccess& access, const std::string& label)
{
    for (auto& device : access.enumerate()) {
        // Devices that share a label cannot be told apart here; the first one enumerated wins.
        if (is_output_capable(device) && device_label(device) == label) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

std::shared_ptr<const devices::DeviceCaps>
find_audio_device_cached(AudioDeviceAccess& access, devices::DeviceCache& cache, const std::string& label)
{
    return cache.caps(label, [&]() -> std::shared_ptr<const devices::DeviceCaps> {
        const auto device = find_output_device_by_name(access, label);
        if (!device) {
            return nullptr;
        }
        // Asks by PCM name, since ALSA does not know the label.
        const auto ranges = access.supported_output_configs(device->pcm_name);
        if (!ranges) {
            return nullptr;
        }
        return std::make_shared<const devices::DeviceCaps>(device_caps_from(*ranges));
    });
}

} // namespace qm::audio
