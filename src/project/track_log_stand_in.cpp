// The track log stand-in: events in memory while enabled, written nowhere.
#include "project/track_log_stand_in.hpp"

namespace qm::project {

void TrackLogStandIn::record_track_change(const std::string& title, const std::string& artist,
                                          const std::string& album, std::uint8_t deck)
{
    if (enabled_) {
        pending.push_back(Event{title, artist, album, deck});
    }
}

void TrackLogStandIn::set_enabled(bool enabled)
{
    enabled_ = enabled;
}

void TrackLogStandIn::discard_pending()
{
    pending.clear();
}

Result<void> TrackLogStandIn::flush_to_file()
{
    ++flush_count;
    pending.clear();
    return {};
}

} // namespace qm::project
