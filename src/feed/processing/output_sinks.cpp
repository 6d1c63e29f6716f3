// The stand-in cue list and the shared project name.
#include "feed/processing/output_sinks.hpp"

#include <algorithm>

namespace qm::feed {

// Readers get the cue lists through a short-lived view under a shared lock, and writers replace a
// title's list under the exclusive one. The view refers to the stored tracks without copying, so
// it and the pointers it gives out are good only during the read call. The project name is copied
// in and out under its own lock instead.
class SharedCueList::View final : public CueMapView
{
  public:
    explicit View(const std::vector<std::pair<std::string, std::vector<LiveCue>>>& tracks) : tracks_(tracks)
    {
    }
    const std::vector<LiveCue>* find(std::string_view title) const override
    {
        auto it = std::find_if(tracks_.begin(), tracks_.end(),
                               [&](const auto& track) { return track.first == title; });
        return it == tracks_.end() ? nullptr : &it->second;
    }

  private:
    const std::vector<std::pair<std::string, std::vector<LiveCue>>>& tracks_;
};

Result<void> SharedCueList::try_read(Reader& reader)
{
    // Gives up at once when the lock is not free, so a reader never waits for a writer.
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return make_error("the cue list is locked by a writer");
    View view(tracks_);
    reader.read(view);
    return {};
}

void SharedCueList::set_cues(std::string title, std::vector<LiveCue> cues)
{
    std::unique_lock lock(mutex_);
    auto it =
        std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& track) { return track.first == title; });
    // An empty cue list is stored as well, so find() then gives an empty list, not null.
    if (it == tracks_.end()) {
        tracks_.emplace_back(std::move(title), std::move(cues));
    } else {
        it->second = std::move(cues);
    }
}

std::string SharedProjectName::get() const
{
    std::shared_lock lock(mutex_);
    return name_;
}

void SharedProjectName::set(std::string name)
{
    std::unique_lock lock(mutex_);
    name_ = std::move(name);
}

} // namespace qm::feed
