// The cue list: one object shared by the controller, the processing thread and the project files.
#pragma once

#include "project/cue.hpp"

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::project {

// Orders cue times by the IEEE 754 total order: -0 before +0, NaNs with the sign bit set before
// -infinity, the other NaNs after +infinity. Thread-safe: yes.
bool time_before(double a, double b);

// Every track's cues, keyed by the exact title bytes, each track's cues kept in time order; ids handed
// out by `add_cue` are never reused. Every cue the list takes gets a fresh record key (`Cue::key`).
// Operations naming an id act on the first cue with that id in the track's order, or, given a key
// (not 0), on the record with that key and id alone: a window's row names its own record, whatever
// ids a file repeats. An unknown title, id or key changes nothing. Thread-safe: no (callers hold
// SharedCueList's lock).
class CueList
{
  public:
    // The track's cues in time order, or none when the title never received a cue.
    const std::vector<Cue>* cues_for_track(std::string_view title) const;
    // The cue with the id in the track (the record with `key` when not 0), or none.
    const Cue* find_cue(std::string_view title, std::uint32_t id, std::uint64_t key = 0) const;
    // Appends an unlabelled cue with the next id after the cues of the same time; returns the id.
    std::uint32_t add_cue(const std::string& title, double time, double beatgrid);
    void remove_cue(std::string_view title, std::uint32_t id, std::uint64_t key = 0);
    void set_cue_label(std::string_view title, std::uint32_t id, std::string label, std::uint64_t key = 0);
    // Re-sorts the track afterwards (also when no cue matched).
    void set_cue_time(std::string_view title, std::uint32_t id, double time, std::uint64_t key = 0);
    void set_cue_beatgrid(std::string_view title, std::uint32_t id, double beatgrid, std::uint64_t key = 0);
    void set_cue_beat_sync(std::string_view title, std::uint32_t id, bool beat_sync, std::uint64_t key = 0);
    // Stable: cues of equal times keep their order.
    void sort_track_cues(std::string_view title);
    // Empties the list; the next added cue gets id 0.
    void clear();

    // Appends a cue as stored in a file (its id kept), adding the title if new; the list is left unsorted
    // until `finish_load`.
    void append_loaded(const std::string& title, Cue cue);
    // Sorts every track and sets the next id to one past the largest id (0 for no cues).
    void finish_load();

    // Titles in order of first arrival; walks of the whole list use this order.
    const std::vector<std::string>& track_order() const { return track_order_; }
    std::uint32_t next_cue_id() const { return next_cue_id_; }
    // Every cue's id, tracks in arrival order, cues in stored order.
    std::vector<std::uint32_t> cue_ids() const;
    // Calls f(title, cues) for every track in arrival order.
    template <typename F> void for_each_track(F&& f) const
    {
        for (const auto& title : track_order_) {
            const auto found = cues_by_track_.find(title);
            if (found != cues_by_track_.end()) {
                f(title, found->second);
            }
        }
    }

    // Replaces the cues of a title as given (tests, benchmarks); the next id stays past every id.
    void set_cues(const std::string& title, std::vector<Cue> cues);

  private:
    struct TitleHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using TrackMap = std::unordered_map<std::string, std::vector<Cue>, TitleHash, std::equal_to<>>;

    std::vector<Cue>& track(const std::string& title);
    Cue* find_cue(std::string_view title, std::uint32_t id, std::uint64_t key);

    std::vector<std::string> track_order_;
    TrackMap cues_by_track_;
    std::uint32_t next_cue_id_ = 0;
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
