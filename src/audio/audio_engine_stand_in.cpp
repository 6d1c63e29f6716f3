// The audio stand-in: logs at DEBUG what it was given and opens no output.
#include "audio/audio_engine_stand_in.hpp"

#include "logging/log.hpp"

namespace qm::audio {

void AudioEngineStandIn::start(const AudioStartConfig&, MetronomeSamples samples, AudioFeedCells)
{
    log::logger("stand_in")
        ->debug("Audio output is not part of this build ({} + {} metronome samples)", samples.a.size(),
                samples.b.size());
}
bool AudioEngineStandIn::reload_output()
{
    return false;
}
void AudioEngineStandIn::start_timer(int) {}
void AudioEngineStandIn::reconfigure(const AudioOutputConfig&) {}
void AudioEngineStandIn::set_mix(const AudioMix&) {}
void AudioEngineStandIn::stop() {}

} // namespace qm::audio
