// Cue table rows.
#include "util/cue_rows.hpp"

#include <fmt/format.h>

namespace qm {

CueTableRow make_cue_table_row(std::string_view track, std::string_view label, double time, double beatgrid,
                               std::int64_t id, bool beat_sync, double rate, std::uint64_t key)
{
    CueTableRow row;
    row.beat_text = fmt::format("{:.2f}", beatgrid);
    row.label = std::string(label);
    row.timecode = format_timecode_text(time, rate);
    row.track = std::string(track);
    // Ids are stored unsigned; the table shows them as 32-bit integers, as the model holds them.
    row.id = static_cast<std::int32_t>(id);
    row.time = static_cast<float>(time);
    row.beat_sync = beat_sync;
    row.key = key;
    return row;
}

} // namespace qm
