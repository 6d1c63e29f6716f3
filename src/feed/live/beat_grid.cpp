// Beat number of a time on a beat grid: whole beats of the spans passed plus the fraction of the
// span that holds the time.
#include "feed/live/beat_grid.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qm::feed {

// Walks the markers in order, adding up each span's beats until it finds the span holding the
// time, then adds the fraction from that span's beat period. With markers at 0 s (4 beats to next)
// and 2 s (120 bpm), 3 s gives 4 + 1 / 0.5 = 6.
double beat_at_time(std::span<const BeatgridMarker> markers, double seconds)
{
    if (markers.empty())
        return 0.0;
    const double t = static_cast<float>(seconds);
    const BeatgridMarker& first = markers.front();
    if (t <= first.position) {
        return first.bpm > 0.0F ? (t - first.position) * first.bpm / 60.0 : 0.0;
    }
    constexpr std::uint32_t kEndless = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t beats = 0;
    std::size_t i = 0;
    double period = 0.0;
    for (;; ++i) {
        const BeatgridMarker& m = markers[i];
        if (i + 1 == markers.size()) {
            period = m.bpm > 0.0F ? 60.0 / m.bpm : 0.0;
            break;
        }
        const BeatgridMarker& next = markers[i + 1];
        std::uint32_t beats_after = beats;
        double span_end = m.position;
        bool endless = false;
        if (next.position > m.position) {
            const std::uint32_t c = std::max<std::uint32_t>(m.beats_to_next, 1);
            period = (static_cast<double>(next.position) - m.position) / c;
            span_end = m.position + c * period;
            // Stops at the 32-bit maximum, as a wrapped sum would restart the beat number near 0.
            beats_after = beats > kEndless - c ? kEndless : beats + c;
            endless = m.beats_to_next == kEndless;
        } else {
            period = 0.0;
        }
        // A time exactly on the span's end moves on to the next marker, with the whole span
        // counted.
        if (endless || span_end > t)
            break;
        beats = beats_after;
    }
    const double base = beats;
    return period > 0.0 ? base + (t - markers[i].position) / period : base;
}

double beat_at_time(SharedBeatgrid& grid, double seconds)
{
    // Held through the calculation, which reads the shared vector in place.
    std::lock_guard lock(grid.mutex);
    if (!grid.markers)
        return 0.0;
    return beat_at_time(*grid.markers, seconds);
}

} // namespace qm::feed
