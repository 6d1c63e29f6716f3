// The service restart and the settings conversions its steps share.
#include "app/restart_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>


namespace qm::app {

std::uint8_t listener_multicast_mode(const Settings& settings)
{
    if (settings.multicast_mode) {
        return std::min<std::uint8_t>(*settings.multicast_mode, 2);
    }
    return settings.multicast ? 1 : 2;
}

std::int32_t metronome_offset_samples(float offset_ms, std::uint32_t sample_rate)
{
    const double samples =
        std::round(static_cast<double>(offset_ms) / 1000.0 * static_cast<double>(sample_rate));
    if (std::isnan(samples)) {
        return 0;
    }
    if (samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (samples <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(samples);
}

AudioMix audio_mix_from(const Settings& settings)
{
    const auto& audio = settings.audio_settings;
    AudioMix mix;
    mix.ltc_enabled = settings.ltc_enabled;
    mix.ltc_gain = std::clamp(audio.timecode_gain, 0.0F, 1.0F);
    mix.metronome_enabled = settings.metronome_enabled;
    mix.metronome_gain = std::clamp(audio.metronome_gain, 0.0F, 1.0F);
    mix.metronome_offset_samples = metronome_offset_samples(audio.metronome_offset_ms, audio.sample_rate);
    mix.ltc_channel_mask = audio.ltc_channel_mask;
    mix.ltc_b_channel_mask = audio.ltc_b_channel_mask;
    mix.metro_channel_mask = audio.metro_channel_mask;
    return mix;
}

void restart_services(const RestartTargets& targets, const Settings& settings)
{
    targets.services.restart_all(
        settings, services::RestartContext(targets.network, targets.network_services, targets.live));
}

} // namespace qm::app
