// The cue list: one object shared by the controller, the processing thread and the project files.
#pragma once

#include "project/cue.hpp"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::project {

// Titles in order of arrival, and each title's cues sorted by time.
// Thread-safe: no (callers hold SharedCueList's lock).
class CueList
{
  public:
    using TrackMap = std::map<std::string, std::vector<Cue>>;

    // The track's cues sorted by time, or none when it has no entry.
    const std::vector<Cue>* cues_for_track(std::string_view title) const;
    // Appends an unlabeled cue with the next id; keeps the track's cues sorted by time.
    std::uint32_t add_cue(const std::string& title, double time, double beatgrid);
    // Replaces the cues of a title as given (an import).
    void set_cues(const std::string& title, std::vector<Cue> cues);
    // Every cue's id, titles in order of arrival.
    std::vector<std::uint32_t> cue_ids() const;
    const TrackMap& tracks() const { return tracks_; }

  private:
    std::vector<std::string> titles_;
    TrackMap tracks_;
    std::uint32_t next_id_ = 0;
};

// The cue list behind its read-write lock. The processing thread only tries the read lock, so a
// writer never makes it wait. Thread-safe: yes (through `mutex`).
struct SharedCueList
{
    std::shared_mutex mutex;
    CueList manager;

    // Replaces the cues of a title under the write lock.
    void set_cues(const std::string& title, std::vector<Cue> cues);
    // The lock, so a test can hold it as a writer would.
    std::shared_mutex& lock() { return mutex; }
};

} // namespace qm::project
