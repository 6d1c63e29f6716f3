// The one cue record: the cue list stores it, the processing thread fires it and the rows show it.
#pragma once

#include <cstdint>
#include <string>

namespace qm::project {

struct Cue
{
    std::string label;
    double time = 0.0;     // seconds
    double beatgrid = 0.0; // beat-grid position
    std::uint32_t id = 0;
    bool beat_sync = false;
    // The record's own identity while the program runs, given by the cue list (0 until then) and never
    // stored: ids come from files and may repeat, keys never do. Two cues are equal by their stored
    // fields alone.
    std::uint64_t key = 0;

    bool operator==(const Cue& other) const
    {
        return label == other.label && time == other.time && beatgrid == other.beatgrid && id == other.id &&
               beat_sync == other.beat_sync;
    }
};

// A key no record has had before in this process (never 0). Thread-safe: yes.
std::uint64_t new_cue_key();

} // namespace qm::project
