// The cue list in files: the "cuelist" sheet of a workbook, and the CSV and spreadsheet imports.
#pragma once

#include "project/cue_list.hpp"
#include "sheets/workbook.hpp"
#include "sheets/workbook_file.hpp"
#include "util/result.hpp"

#include <filesystem>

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

// Reads a .csv or .ods file (case-sensitive extension) into a new list. Errors: "Unsupported file
// extension: {}", "Failed to open file: <the reader's reason>". Thread-safe: yes.
Result<CueList> read_cuelist_file(const std::filesystem::path& path);
// Reads the file first, then swaps the content in under the write lock, so cue firing waits only for
// the swap and a failed read changes nothing. Thread-safe: yes.
Result<void> import_cuelist_file(SharedCueList& list, const std::filesystem::path& path);

} // namespace qm::project
