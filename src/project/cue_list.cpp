// The cue list's order of titles and cues.
#include "project/cue_list.hpp"

#include <algorithm>
#include <mutex>

namespace qm::project {

const std::vector<Cue>* CueList::cues_for_track(std::string_view title) const
{
    const auto found = tracks_.find(std::string(title));
    return found == tracks_.end() ? nullptr : &found->second;
}

std::uint32_t CueList::add_cue(const std::string& title, double time, double beatgrid)
{
    auto [track, inserted] = tracks_.try_emplace(title);
    if (inserted) {
        titles_.push_back(title);
    }
    const std::uint32_t id = next_id_++;
    track->second.push_back(Cue{std::string(), time, beatgrid, id, false});
    std::stable_sort(track->second.begin(), track->second.end(),
                     [](const Cue& a, const Cue& b) { return a.time < b.time; });
    return id;
}

void CueList::set_cues(const std::string& title, std::vector<Cue> cues)
{
    for (const Cue& cue : cues) {
        next_id_ = std::max(next_id_, cue.id + 1);
    }
    auto [track, inserted] = tracks_.try_emplace(title);
    if (inserted) {
        titles_.push_back(title);
    }
    track->second = std::move(cues);
}

std::vector<std::uint32_t> CueList::cue_ids() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& title : titles_) {
        for (const Cue& cue : tracks_.at(title)) {
            ids.push_back(cue.id);
        }
    }
    return ids;
}

void SharedCueList::set_cues(const std::string& title, std::vector<Cue> cues)
{
    std::unique_lock guard(mutex);
    manager.set_cues(title, std::move(cues));
}

} // namespace qm::project
