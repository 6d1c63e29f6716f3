// The setlist's additions and look-ups.
#include "project/setlist.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace qm::project {

void Setlist::add_track(const std::string& title, double offset)
{
    if (std::find(titles_.begin(), titles_.end(), title) != titles_.end()) {
        spdlog::info("Track '{}' is already in the setlist", title);
        return;
    }
    titles_.push_back(title);
    offsets_.push_back(offset);
}

Setlist::Match Setlist::find_track_offset(std::string_view title) const
{
    const std::size_t count = std::min(titles_.size(), offsets_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (titles_[i] == title) {
            return Match{false, offsets_[i]};
        }
    }
    return Match{};
}

} // namespace qm::project
