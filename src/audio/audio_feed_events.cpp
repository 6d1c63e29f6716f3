// Waking the audio output when the program goes on air.
#include "audio/audio_feed_events.hpp"

namespace qm::audio {

void AudioFeedEvents::on_live_tempo(const feed::LiveTempo&)
{
    constexpr auto kRelaxed = std::memory_order_relaxed;
    if (live_->live_flag.load(kRelaxed) && shared_->ltc_enabled.load(kRelaxed)) {
        wake_->ring();
    }
}

} // namespace qm::audio
