// Reading and writing the "scripts" sheet.
#include "scripting/scripts_sheet.hpp"

#include "sheets/numbers.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/workbook_reads.hpp"

namespace qm::scripting {

namespace {

// Converts between the script map and its two-column sheet, and loads or saves that sheet within a
// workbook. Reading goes from the shared workbook through the sheet to the map; writing builds a
// complete sheet first and then swaps it in through the workbook editor. Both directions share the
// header text and the sheet name, so changing either one stops stored sheets from being
// recognised.
constexpr const char* kIdHeader = "CueId";
constexpr const char* kScriptHeader = "Script";

} // namespace

Result<std::shared_ptr<const sheets::Workbook>> open_project_workbook(const std::filesystem::path& path)
{
    return sheets::read_shared_workbook(path, sheets::MissingFile::kEmptyWorkbook);
}

ScriptMap read_scripts(const sheets::Sheet& sheet)
{
    ScriptMap scripts;
    const sheets::Cell* a1 = sheet.find(0, 0);
    // Without the header, row 0 is data, so a sheet that starts directly with an id and a script
    // loses nothing.
    const bool header = a1 != nullptr && a1->kind == sheets::CellKind::kText && a1->text == kIdHeader;
    const std::uint32_t first = header ? 1 : 0;
    // Cells come in row order, so a lower row of the same id is stored last.
    for (const auto& [pos, script] : sheet.cells) {
        // Only column B drives the loop; a row with an id but no script cell is never looked at.
        if (pos.column != 1 || pos.row < first) {
            continue;
        }
        if ((script.kind != sheets::CellKind::kText && script.kind != sheets::CellKind::kRichText) ||
            script.text.empty()) {
            continue;
        }
        const sheets::Cell* id = sheet.find(pos.row, 0);
        // An id of 12.7 becomes 12. A missing or text id becomes 0, so several such rows share
        // that key and the lowest one wins.
        const std::uint32_t key = id != nullptr && id->is_number() ? sheets::saturate_to_u32(id->number) : 0;
        scripts.insert_or_assign(key, script.text);
    }
    return scripts;
}

// Rows follow the map's unspecified order. An entry with an empty script does not survive a round
// trip, as read_scripts skips it.
sheets::Sheet make_scripts_sheet(const ScriptMap& scripts)
{
    sheets::Sheet sheet;
    sheet.name = kScriptsSheet;
    sheet.set(0, 0, sheets::Cell::make_text(kIdHeader));
    sheet.set(0, 1, sheets::Cell::make_text(kScriptHeader));
    std::uint32_t row = 1;
    for (const auto& [id, script] : scripts) {
        // A double holds every 32-bit id exactly.
        sheet.set(row, 0, sheets::Cell::make_float(static_cast<double>(id)));
        sheet.set(row, 1, sheets::Cell::make_text(script));
        ++row;
    }
    return sheet;
}

Result<ScriptMap> read_scripts_sheet(const std::filesystem::path& path)
{
    auto book = open_project_workbook(path);
    if (!book) {
        return make_error(book.error());
    }
    const sheets::Sheet* sheet = (*book)->find_sheet(kScriptsSheet);
    return sheet != nullptr ? read_scripts(*sheet) : ScriptMap{};
}

Result<void> write_scripts_sheet(const std::filesystem::path& path, const ScriptMap& scripts)
{
    const sheets::Sheet sheet = make_scripts_sheet(scripts);
    auto updated =
        sheets::update_workbook_file(path, sheets::WorkbookPolicy::kFreshOnlyWhenMissing,
                                     [&](sheets::WorkbookEditor& editor) { editor.replace_sheet(sheet); });
    if (!updated) {
        return make_error(updated.error());
    }
    return {};
}

} // namespace qm::scripting
