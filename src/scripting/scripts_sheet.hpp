// The stored Lua scripts: the "scripts" sheet of a workbook, one row per script id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "sheets/workbook.hpp"
#include "util/result.hpp"

namespace qm::scripting {

inline constexpr const char* kScriptsSheet = "scripts";

// Script id (a cue id, or kGlobalScriptId) to its Lua source.
using ScriptMap = std::unordered_map<std::uint32_t, std::string>;

// The workbook at `path` (the shared read while one is held: sheets/workbook_reads.hpp); a path with
// nothing there gives a workbook without sheets. Errors: the file system's text, or the reader's for a
// file that is not a readable spreadsheet. Thread-safe: yes.
Result<std::shared_ptr<const sheets::Workbook>> open_project_workbook(const std::filesystem::path& path);

// The sheet's scripts: a header row is recognised by A1 "CueId"; column A is the id (a number, its
// fraction dropped, clamped to 0..4294967295; anything else is 0), column B the script (text only; an
// empty or missing one skips the row); a lower row replaces an earlier one of the same id.
ScriptMap read_scripts(const sheets::Sheet& sheet);
// The header and one row per entry, ids as numbers and scripts as text.
sheets::Sheet make_scripts_sheet(const ScriptMap& scripts);

// The first "scripts" sheet of the workbook at `path`; a missing file or sheet gives an empty map.
// Logs nothing. Thread-safe: yes.
Result<ScriptMap> read_scripts_sheet(const std::filesystem::path& path);
// Replaces the first "scripts" sheet of the workbook at `path` (or creates the file) and puts it last;
// every other sheet and part of the package stays. A file that exists but cannot be read is an error and
// is left as it is. Writes go through the workbook's per-path lock, so they never lose another
// writer's sheets. Logs nothing. Thread-safe: yes.
Result<void> write_scripts_sheet(const std::filesystem::path& path, const ScriptMap& scripts);

} // namespace qm::scripting
