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
    bool operator==(const Cue&) const = default;
};

} // namespace qm::project
