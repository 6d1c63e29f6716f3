// The audio manager's stand-in until the output lands: opens nothing, so a reload never succeeds.
#pragma once

#include "audio/audio_engine.hpp"

namespace qm::audio {

class AudioEngineStandIn final : public AudioEngine
{
  public:
    void start(const AudioStartConfig& config, MetronomeSamples samples, AudioFeedCells feed) override;
    bool reload_output() override;
    void start_timer(int frame_rate) override;
    void reconfigure(const AudioOutputConfig& config) override;
    void set_mix(const AudioMix& mix) override;
    void stop() override;
};

} // namespace qm::audio
