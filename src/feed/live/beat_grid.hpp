// Beat number of a time on a track's beat grid.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "feed/codec/brv_records.hpp"

namespace qm::feed {

// A track's beat grid as the cue-editing handlers share it: absent until loaded.
struct SharedBeatgrid
{
    std::mutex mutex;
    std::optional<std::vector<BeatgridMarker>> markers;
};

// The beat number of time t (seconds) on the markers; beats before the first marker are negative.
// 0 for an empty grid.
double beat_at_time(std::span<const BeatgridMarker> markers, double seconds);

// The same under the grid's lock; 0 when no grid is loaded. Thread-safe: yes.
double beat_at_time(SharedBeatgrid& grid, double seconds);

} // namespace qm::feed
