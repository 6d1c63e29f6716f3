// Waking the audio output when the program goes on air.
#include "audio/audio_feed_events.hpp"

#include <algorithm>
#include <cmath>

namespace qm::audio {

void AudioFeedEvents::on_live_tempo(const feed::LiveTempo&)
{
    constexpr auto kRelaxed = std::memory_order_relaxed;
    if (live_->live().live_flag && shared_->ltc_enabled.load(kRelaxed)) {
        wake_->ring();
    }
}

void BeatCellsWriter::on_live_beat(const feed::LiveBeat& event)
{
    constexpr auto kRelaxed = std::memory_order_relaxed;
    // Takes the fraction of the position without its sign: 4.75 gives 0.75, and -0.25 gives 0.25.
    const double phase = std::abs(event.beat_position - std::trunc(event.beat_position));
    // Microseconds per beat, 500000 at 120 bpm. A bpm of 0 divides to infinity and is capped at
    // the largest 32-bit value; a NaN passes through the minimum and is stored as 0 below.
    const double period = std::min(60000000.0 / event.bpm, 4294967295.0);
    cells_->beat_period_us.store(std::isfinite(period) ? static_cast<std::uint32_t>(period) : 0, kRelaxed);
    cells_->phase_flag.store(std::abs(phase - 0.75) < 0.125, kRelaxed);
    trigger_->store(phase < 0.125 || phase > 0.875 ? 1 : 2, kRelaxed);
}

} // namespace qm::audio
