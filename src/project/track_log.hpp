// The played-track log: what the controller records, what restart switches and shutdown writes.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qm::project {

// Thread-safe: no (the UI thread, and start-up before the windows exist).
class TrackLog
{
  public:
    virtual ~TrackLog() = default;
    virtual void record_track_change(const std::string& title, const std::string& artist,
                                     const std::string& album, std::uint8_t deck) = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual void discard_pending() = 0;
    virtual Result<void> flush_to_file() = 0;
    // Where flushes append; set by start-up once the configuration folder is known.
    virtual void set_log_file(const std::filesystem::path& file) { (void)file; }
};

} // namespace qm::project
