// The audio output as a feature: its service and the feed's beats and refreshes it follows.
#pragma once

#include "audio/audio_engine.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::audio {

// Services: the audio manager's start-up and restart (AudioService). Feed listeners: the beat cells'
// writer, then the engine's own wake-up listener when it has one.
std::shared_ptr<const services::Feature> make_audio_feature(std::shared_ptr<AudioEngine> audio);

} // namespace qm::audio
