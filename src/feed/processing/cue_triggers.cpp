// Cue firing windows and the next-cue countdown.
#include "feed/processing/cue_triggers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::feed {

// Both functions walk the cues in stored order and measure beat-synced cues on the beat grid, the
// others in seconds. crossed_cues tests each against a half-open window, so a cue on the boundary
// of two adjoining moves fires in only one of them. next_cue settles on the first cue not yet
// passed in time, and its result points into the caller's cues.
std::vector<std::size_t> crossed_cues(std::span<const project::Cue> cues, const LiveMove& move)
{
    std::vector<std::size_t> fired;
    const double step = move.position - move.last_position;
    // The limit is in seconds for beat-synced cues too; the negated form also turns away a NaN
    // step.
    if (!(step > 0.0 && step <= kMaxCueFireStep))
        return fired;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const project::Cue& cue = cues[i];
        const double from = cue.beat_sync ? move.last_beat_position : move.last_position;
        const double to = cue.beat_sync ? move.beat_position : move.position;
        const double value = cue.beat_sync ? cue.beatgrid : cue.time;
        if (value >= from && value < to)
            fired.push_back(i);
    }
    return fired;
}

std::optional<NextCue> next_cue(std::span<const project::Cue> cues, double position, double beat_position)
{
    for (const project::Cue& cue : cues) {
        if (!(cue.time >= position))
            continue;
        const double d = cue.beat_sync ? (cue.beatgrid - beat_position) * 4.0 : cue.time - position;
        // A beat-synced cue ahead in time can still lie behind on the grid; a full quarter beat
        // behind ends the search, and later cues are not tried.
        if (!(d > -1.0))
            return std::nullopt;
        NextCue next;
        next.cue = &cue;
        const double whole = std::trunc(d);
        next.remaining = whole <= 0.0                     ? 0
                         : whole >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(whole);
        // The count shows whole units left plus one; it saturates instead of wrapping past the top.
        const double counted = std::min(std::max(whole, 0.0), 4294967294.0);
        // With 2.7 units left, `remaining` is 2 and `count` 3.
        next.count = static_cast<std::uint32_t>(counted) + 1;
        return next;
    }
    return std::nullopt;
}

} // namespace qm::feed
