// The track log until its file writer lands: keeps the events in memory; a flush empties them.
#pragma once

#include "project/track_log.hpp"

#include <vector>

namespace qm::project {

class TrackLogStandIn final : public TrackLog
{
  public:
    struct Event
    {
        std::string title, artist, album;
        std::uint8_t deck = 0;
    };
    void record_track_change(const std::string& title, const std::string& artist, const std::string& album,
                             std::uint8_t deck) override;
    void set_enabled(bool enabled) override;
    void discard_pending() override;
    Result<void> flush_to_file() override;

    std::vector<Event> pending;
    int flush_count = 0;

  private:
    bool enabled_ = true;
};

} // namespace qm::project
