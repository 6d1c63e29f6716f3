// Cue firing windows and the next-cue countdown of the live track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/cue.hpp"

namespace qm::feed {

// The live playhead of two consecutive refreshes.
struct LiveMove
{
    double last_position = 0.0;
    double position = 0.0;
    double last_beat_position = 0.0;
    double beat_position = 0.0;
};

// Longest forward move (seconds) across which cues still fire; a longer jump or a seek back fires
// nothing.
inline constexpr double kMaxCueFireStep = 1.0;

// Indices of the cues crossed by the move, in stored order: a cue fires when its value lies in
// [last, current) — its beat-grid position for a beat-synced cue, else its time.
std::vector<std::size_t> crossed_cues(std::span<const project::Cue> cues, const LiveMove& move);

struct NextCue
{
    const project::Cue* cue = nullptr;
    std::uint64_t remaining = 0; // seconds, or quarter beats for a beat-synced cue
    std::uint32_t count = 0;     // the countdown number the network manager shows
};

// The first cue in stored order whose time is at or after the live position, when it is less than
// one unit behind: its countdown in seconds, or in quarter beats for a beat-synced cue.
std::optional<NextCue> next_cue(std::span<const project::Cue> cues, double position, double beat_position);

} // namespace qm::feed
