// The audio service's start, restart and the settings conversions they share.
#include "audio/audio_service.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/log.hpp"

namespace qm::audio {

std::int32_t metronome_offset_samples(float offset_ms, std::uint32_t sample_rate)
{
    // Calculated in double and rounded before the range checks: -2.5 ms at 48000 Hz gives -120.
    const double samples =
        std::round(static_cast<double>(offset_ms) / 1000.0 * static_cast<double>(sample_rate));
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it. Infinities are caught by the limits.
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
    mix.metronome_offset_ms = audio.metronome_offset_ms;
    mix.ltc_channel_mask = audio.ltc_channel_mask;
    mix.ltc_b_channel_mask = audio.ltc_b_channel_mask;
    mix.metro_channel_mask = audio.metro_channel_mask;
    return mix;
}

// 29.97 gives 30 and 0.4 gives 1; a NaN fails the comparison and also gives 1.
int ltc_timer_frame_rate(double frame_rate)
{
    const double rounded = std::round(frame_rate);
    return rounded >= 1.0 ? static_cast<int>(rounded) : 1;
}

void AudioService::start(const services::StartContext& context)
{
    // Without settings the engine is not started at all.
    if (context.settings == nullptr) {
        return;
    }
    const Settings& s = *context.settings;
    const double frame_rate = frame_rate_fps(s.fps);
    // Works on a copy, so a live view filled in below is not kept in `feed_` for a later start.
    AudioFeedCells feed = feed_;
    if (!feed.live) {
        feed.live = context.live ? context.live : std::make_shared<feed::LiveView>();
    }
    // The engine needs its settings, clicks and cells before the output is opened. The result of
    // that opening is ignored, so the timer starts even when there is no sound.
    audio_->start(AudioStartConfig{frame_rate, s.audio_settings.buffer_size, s.audio_settings.sample_rate,
                                   s.audio_output_enabled},
                  load_metronome_samples(), std::move(feed));
    (void)audio_->reload_output();
    audio_->start_timer(ltc_timer_frame_rate(frame_rate));
}

void AudioService::restart(const Settings& s, const services::RestartContext&)
{
    const auto& audio = s.audio_settings;
    // Drops the old stream before the new one is opened, so a failed reload leaves no output
    // running on the previous settings.
    audio_->reconfigure(
        AudioOutputConfig{audio.sample_rate, frame_rate_fps(s.fps), audio.buffer_size, audio.device_name});
    // Only an output that really opened again is reported; a build without audio output opens none.
    if (audio_->reload_output()) {
        log::logger()->info("Audio manager reloaded successfully");
    }
    // Runs whether or not the reload succeeded. Coming after it, the metronome offset is converted
    // at the rate the new stream really got.
    audio_->set_mix(audio_mix_from(s));
}

} // namespace qm::audio
