// The setlist in files: the "setlist" sheet of a workbook, the CSV, spreadsheet and NML imports and the
// CSV export.
#pragma once

#include "project/setlist.hpp"
#include "sheets/workbook.hpp"
#include "sheets/workbook_file.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qm::project {

inline constexpr const char* kSetlistSheet = "setlist";

// Header "Track", "Timecode", then one row per entry with its offset as timecode text at `frame_rate`.
sheets::Sheet make_setlist_sheet(const Setlist& setlist, double frame_rate);
// Entries from the sheet's plain-text titles (a title met again is skipped); offsets that are not
// timecode text read 0.
Setlist read_setlist_sheet(const sheets::Sheet& sheet, double frame_rate);

// Replaces the first "setlist" sheet of the workbook at `path` and puts it last. An existing file that
// is not a readable spreadsheet goes to backups/ (WARN) and a fresh workbook takes its place. Errors
// carry the writer's text. Thread-safe: yes (caller holds the setlist's lock).
Result<void> save_setlist_sheet(const Setlist& setlist, const std::filesystem::path& path, double frame_rate);
// save_setlist_sheet as one step of a joint update of the workbook (sheets::update_workbook_file), and
// what that step's outcome returns and logs.
sheets::WorkbookStep setlist_save_step(const Setlist& setlist, double frame_rate);
Result<void> setlist_save_result(const std::filesystem::path& path,
                                 const Result<sheets::WorkbookUpdate>& outcome);
// The workbook's "setlist" sheet; an empty setlist when the file or the sheet is missing or unreadable.
Setlist load_setlist_sheet(const std::filesystem::path& path, double frame_rate);

// The entries of a .csv, .ods or .nml file (extension in any letter case); none for any other
// extension (an import that does nothing). Errors: the file system's or a reader's text; a CSV record
// that breaks the header's field count or is not UTF-8 fails the whole file. Thread-safe: yes.
Result<std::optional<Setlist>> read_setlist_file(const std::filesystem::path& path, double frame_rate);
// Reads the file first, then swaps the entries in under the lock (the matching settings stay); a failed
// read changes nothing. Thread-safe: yes.
Result<void> import_setlist_file(SharedSetlist& setlist, const std::filesystem::path& path,
                                 double frame_rate);

// The CSV export: header "Track", "Hours", "Minutes", "Seconds", "Frames", then the timecode fields of
// each entry as the sheet's text has them, unpadded.
std::string setlist_csv_text(const Setlist& setlist, double frame_rate);
// Writes setlist_csv_text to `path` through the atomic save. Thread-safe: yes.
Result<void> export_setlist_csv(const Setlist& setlist, const std::filesystem::path& path, double frame_rate);

} // namespace qm::project
