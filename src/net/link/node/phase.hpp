// Phase arithmetic on beat values within a quantum, and forcing a beat at a time in phase with a timeline's
// old beat grid.
#pragma once

#include "net/link/node/timeline.hpp"

namespace qm::link {

// The position of `x` within its quantum, 0..q−1 for negative x as well.
Beats phase(Beats x, Beats quantum);
// The least beat value at or after `x` with the phase of `target`.
Beats next_phase_match(Beats x, Beats target, Beats quantum);
// The beat value with the phase of `target` nearest to `x`; exactly half a quantum away takes the lower.
Beats closest_phase_match(Beats x, Beats target, Beats quantum);
// The timeline's beat at `time`, expressed in phase with the timeline's beat origin.
Beats to_phase_encoded_beats(const Timeline& timeline, TimeSpan time, Beats quantum);
// The timeline that reads `beat` at `time`, shifted by at most half a quantum (4 beats) so that it stays in
// phase with its old beat grid, its beat origin relabelled by whole quanta.
Timeline force_beat_at_time(Timeline timeline, double beat, TimeSpan time);

} // namespace qm::link
