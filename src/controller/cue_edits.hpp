// What the cue list window's and the cue editor's cue edits share on the one cue list: finding the cue a
// row names, the row as a commit compares its texts, reading a beat text and the workbook cell's limit.
#pragma once

#include "controller/windows.hpp"
#include "project/project_transfer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::controller {

// The cue with the id in the track (the record with `key` when not 0), or null. The caller holds the
// cue list's lock.
const project::Cue* find_cue(const project::CueList& list, const std::string& track, std::uint32_t id,
                             std::uint64_t key = 0);
// The row the cue table shows for the cue (its texts as a commit compares them), or none.
std::optional<CueTableRow> shown_cue_row(const project::CueList& list, const std::string& track,
                                         std::uint32_t id, double rate, std::uint64_t key = 0);
// A decimal number as typed: optional sign, fraction, exponent; no spaces. Infinity and NaN are no
// position on a beat grid: none.
std::optional<double> parse_beat_text(std::string_view text);

// Whether a text fits one workbook cell, which a label, a script and a title are stored in; when it does
// not, says so in an ERROR and, with `dialogs`, in a message box naming `what` ("label", ...).
bool fits_workbook_cell(std::string_view text, std::string_view what, project::FileDialogs* dialogs);

} // namespace qm::controller
