// Rows of the cue table (CueTableRow) built from a per-track cue map.
#pragma once

#include "util/timecode.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct CueTableRow
{
    std::string beat_text; // the beat-grid position with exactly two decimals
    std::string label;
    std::string timecode; // the cue time as timecode text at the frame rate
    std::string track;    // the title under which the cue is stored
    std::int32_t id = 0;
    float time = 0.0F;
    bool beat_sync = false;
    std::uint64_t key = 0; // the record the row shows (project::Cue::key); 0: none

    bool operator==(const CueTableRow&) const = default;
};

// One row from one stored cue. Thread-safe: yes.
CueTableRow make_cue_table_row(std::string_view track, std::string_view label, double time, double beatgrid,
                               std::int64_t id, bool beat_sync, double rate, std::uint64_t key = 0);

// A walk over a cue map: any range of (title, cues) pairs, each cue with the fields label, time,
// beatgrid, id and beat_sync. Tracks come in the map's own order and cues in stored order; each
// track's rows are built when the walk reaches it. The map must outlive the walk and stay
// unchanged while it runs (the caller holds the cue list's lock). Thread-safe: no.
template <typename CueMap> class CueRowWalk
{
  public:
    CueRowWalk(const CueMap& map, double rate) : track_(map.begin()), end_(map.end()), rate_(rate) {}

    std::optional<CueTableRow> next()
    {
        while (row_ == rows_.size()) {
            if (track_ == end_) {
                return std::nullopt;
            }
            build_track_rows();
        }
        return std::move(rows_[row_++]);
    }

  private:
    void build_track_rows()
    {
        const auto& [title, cues] = *track_++;
        rows_.clear();
        row_ = 0;
        rows_.reserve(cues.size());
        for (const auto& cue : cues) {
            rows_.push_back(make_cue_table_row(title, cue.label, cue.time, cue.beatgrid,
                                               static_cast<std::int64_t>(cue.id), cue.beat_sync, rate_));
        }
    }

    typename CueMap::const_iterator track_;
    typename CueMap::const_iterator end_;
    double rate_;
    std::vector<CueTableRow> rows_;
    std::size_t row_ = 0;
};

// The cue list window's model rows (frame rate held by the caller).
template <typename CueMap> std::optional<CueTableRow> next_cue_model_row(CueRowWalk<CueMap>& walk)
{
    return walk.next();
}

// The rows rebuilt after a cue edit or an import; the same walk, the rate read by the caller
// from the live deck state when it starts the walk.
template <typename CueMap> std::optional<CueTableRow> next_cue_list_window_row(CueRowWalk<CueMap>& walk)
{
    return walk.next();
}

} // namespace qm
