// Phase arithmetic: the remainders are taken in 128 bits, so that beat values near the 64-bit limits (which
// wrap by design) give the same phase as the 64-bit formula gives wherever that formula does not overflow.
#include "net/link/node/phase.hpp"

namespace qm::link {

Beats phase(Beats x, Beats quantum)
{
    const Int128 value = x.value;
    const Int128 q = quantum.value;
    const Int128 magnitude = value < 0 ? -value : value;
    const Int128 bins = (magnitude + q) / q;
    return Beats{static_cast<std::int64_t>((value + bins * q) % q)};
}

Beats next_phase_match(Beats x, Beats target, Beats quantum)
{
    const Int128 q = quantum.value;
    const Int128 step = (Int128{phase(target, quantum).value} - phase(x, quantum).value + q) % q;
    return x + Beats{static_cast<std::int64_t>(step)};
}

Beats closest_phase_match(Beats x, Beats target, Beats quantum)
{
    return next_phase_match(x - Beats{quantum.value / 2}, target, quantum);
}

Beats to_phase_encoded_beats(const Timeline& timeline, TimeSpan time, Beats quantum)
{
    const Beats beat = to_beats(timeline, time);
    return closest_phase_match(beat, beat - timeline.beat_origin, quantum);
}

namespace {

Timeline force_step(Timeline timeline, Beats wanted, TimeSpan at)
{
    const Beats encoded = to_phase_encoded_beats(timeline, at, kQuantum);
    const Beats match = closest_phase_match(encoded, wanted, kQuantum);
    timeline = shift_client_timeline(timeline, match - encoded);
    timeline.beat_origin = timeline.beat_origin + (wanted - match);
    return timeline;
}

} // namespace

Timeline force_beat_at_time(Timeline timeline, double beat, TimeSpan time)
{
    const Beats wanted = Beats::from_beats(beat);
    timeline = force_step(timeline, wanted, time);
    // The rounding of the first step can leave the beat at `time` just above the one asked for; one more
    // step a microsecond later settles it.
    if (to_phase_encoded_beats(timeline, time, kQuantum).floating() > beat) {
        timeline = force_step(timeline, wanted, time + TimeSpan::from_us(1));
    }
    return timeline;
}

} // namespace qm::link
