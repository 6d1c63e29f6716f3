// The audio manager as a registered service: its start-up, its slice of the settings and its restart.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/audio_engine.hpp"
#include "services/service.hpp"
#include "state/settings.hpp"

namespace qm::audio {

// `metronome_offset_ms` in samples at `sample_rate`, rounded half away from zero; 0 for NaN, saturated to
// the 32-bit range.
std::int32_t metronome_offset_samples(float offset_ms, std::uint32_t sample_rate);

// The mix of the audio worker from the settings: gains clamped to 0..1.
AudioMix audio_mix_from(const Settings& settings);

// The frame rate the "ltc-log" timer counts in: the rate rounded to a whole number, at least 1.
int ltc_timer_frame_rate(double frame_rate);

// Start: the clicks, the manager with the default output (reading the start-up's live state when `feed`
// names none), the timer thread. Restart: the new output
// replaces the old one, then the mix follows. Thread-safe: no.
class AudioService final : public services::Service
{
  public:
    explicit AudioService(std::shared_ptr<AudioEngine> audio, AudioFeedCells feed = {})
        : audio_(std::move(audio)), feed_(std::move(feed))
    {
    }
    std::string_view name() const override { return "audio"; }
    void start(const services::StartContext& context) override;
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    std::shared_ptr<AudioEngine> audio_;
    AudioFeedCells feed_;
};

} // namespace qm::audio
