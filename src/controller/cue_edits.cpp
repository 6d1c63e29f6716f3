// What both cue windows' edits share on the one cue list.
#include "controller/cue_edits.hpp"

#include "project/list_files.hpp"
#include "util/cue_rows.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace qm::controller {

// Looks up cues for the edit handlers, rebuilds the row a cue is shown as, and checks typed text
// before it is stored. shown_cue_row goes through find_cue and uses the pointer it gets only
// within the call. The two text checks touch no cue and report a refusal through their return
// value.
const project::Cue* find_cue(const project::CueList& list, const std::string& track, std::uint32_t id,
                             std::uint64_t key)
{
    return list.find_cue(track, id, key);
}

std::optional<CueTableRow> shown_cue_row(const project::CueList& list, const std::string& track,
                                         std::uint32_t id, double rate, std::uint64_t key)
{
    const project::Cue* cue = find_cue(list, track, id, key);
    if (cue == nullptr) {
        return std::nullopt;
    }
    return make_cue_table_row(track, cue->label, cue->time, cue->beatgrid, cue->id, cue->beat_sync, rate,
                              cue->key);
}

std::optional<double> parse_beat_text(std::string_view text)
{
    // from_chars accepts a minus sign but no plus, so a leading plus is dropped here: "+1.5" reads
    // as 1.5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters: from_chars reads 1.5 from "1.5x" and stops at the
    // x. "inf" parses without an error and is caught by the finite test.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool fits_workbook_cell(std::string_view text, std::string_view what, project::FileDialogs* dialogs)
{
    if (text.size() <= project::kMaxStoredTextBytes) {
        return true;
    }
    const std::string message =
        fmt::format("The {} is {} bytes long; project.ods holds at most {} bytes in one cell. Nothing was "
                    "changed.",
                    what, text.size(), project::kMaxStoredTextBytes);
    spdlog::error("Refused a {} of {} bytes: longer than a workbook cell holds ({} bytes)", what, text.size(),
                  project::kMaxStoredTextBytes);
    // Without dialogs the refusal is still logged and returned; only the message box is left out.
    if (dialogs != nullptr) {
        dialogs->message_box("Text too long", message, [] {});
    }
    return false;
}

} // namespace qm::controller
