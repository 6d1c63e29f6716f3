// The cue list in files: the "cuelist" sheet of a workbook, and the CSV and spreadsheet imports.
#pragma once

#include "project/cue_list.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook.hpp"
#include "sheets/workbook_file.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::project {

inline constexpr const char* kCuelistSheet = "cuelist";

// The sheet as saved: a header row, then one row per cue, tracks in arrival order, cues in time order.
sheets::Sheet make_cuelist_sheet(const CueList& list);
// Rows whose first cell is not non-empty plain text are skipped; a header row is recognised by "Track".
CueList read_cuelist_sheet(const sheets::Sheet& sheet);

// Replaces the first "cuelist" sheet of the workbook at `path` (a missing or unopenable file gives a
// fresh workbook) and puts it last; an existing file that is not a readable spreadsheet is never
// overwritten. Errors carry the reader's or writer's text. Thread-safe: yes (caller holds the read lock).
Result<void> save_cuelist_sheet(const CueList& list, const std::filesystem::path& path);
// save_cuelist_sheet as one step of a joint update of the workbook (sheets::update_workbook_file).
sheets::WorkbookStep cuelist_save_step(const CueList& list);
// The workbook's "cuelist" sheet; an empty list when the file or the sheet is missing or unreadable.
// Thread-safe: yes.
CueList load_cuelist_sheet(const std::filesystem::path& path);

// The most cues one "cuelist" sheet holds: six value cells each, within what the workbook reader takes.
inline constexpr std::size_t kMaxSheetCues = sheets::kMaxValueCells / 6 - 1;

// A cue list read from a user's file, with what was left out.
struct CueListImport
{
    CueList list;
    std::size_t cues = 0;
    // The records not taken, each as "line N: why", at most kMaxReportedDrops of them; and how many
    // there were in all.
    std::vector<std::string> dropped;
    std::size_t dropped_count = 0;
    static constexpr std::size_t kMaxReportedDrops = 20;
};

// Reads a .csv or .ods file (case-sensitive extension) into a new list. A CSV is read up to
// kMaxCsvListBytes; a record with a text longer than a workbook cell holds is left out, with its reason,
// as are records the CSV reader refuses. Errors: "Unsupported file extension: {}", "Failed to open
// file: <the reader's reason>", and, since a list with nothing of a file would replace the user's
// cues with nothing: "No valid cue in the file: <the first reasons>" for a CSV whose records all fail,
// "No cuelist sheet in the file" for a workbook without one; "More than N cues" past what project.ods
// holds. A CSV with only a header, or a workbook whose "cuelist" sheet holds no cue, is an empty list.
// Thread-safe: yes.
Result<CueListImport> read_cuelist_import(const std::filesystem::path& path);
// The list of read_cuelist_import, for readers of a whole project: a workbook without a "cuelist"
// sheet is an empty list there. Thread-safe: yes.
Result<CueList> read_cuelist_file(const std::filesystem::path& path);
// Reads the file first (read_cuelist_import), then swaps the content in under the write lock, so cue
// firing waits only for the swap and a failed read changes nothing. Thread-safe: yes.
Result<void> import_cuelist_file(SharedCueList& list, const std::filesystem::path& path);

} // namespace qm::project
