// Helpers of the project tests: sheets from cell lists, workbooks written from sheets.
#pragma once

#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::project::test {

using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;
using sheets::Cell;
using sheets::CellKind;

struct At
{
    std::uint32_t row;
    std::uint32_t column;
    Cell cell;
};

inline sheets::Sheet make_sheet(std::string name, const std::vector<At>& cells)
{
    sheets::Sheet sheet;
    sheet.name = std::move(name);
    for (const auto& at : cells) {
        sheet.set(at.row, at.column, at.cell);
    }
    return sheet;
}

inline Cell make_cell(CellKind kind, double number, std::string text = {})
{
    Cell cell;
    cell.kind = kind;
    cell.number = number;
    cell.text = std::move(text);
    return cell;
}

inline Cell text(std::string value)
{
    return Cell::make_text(std::move(value));
}

inline Cell number(double value)
{
    return Cell::make_float(value);
}

// Writes `sheets` one after another into the workbook at `path`.
inline void write_sheets(const std::filesystem::path& path, const std::vector<sheets::Sheet>& sheets)
{
    for (const auto& sheet : sheets) {
        auto written = sheets::update_workbook_file(
            path, sheets::WorkbookPolicy::kReplaceUnreadable,
            [&](sheets::WorkbookEditor& editor) { editor.replace_sheet(sheet); });
        ASSERT_TRUE(written) << written.error();
    }
}

inline std::vector<std::string> sheet_names(const std::filesystem::path& path)
{
    std::vector<std::string> names;
    auto book = sheets::read_workbook_file(path);
    if (book) {
        for (const auto& sheet : book->sheets) {
            names.push_back(sheet.name);
        }
    }
    return names;
}

} // namespace qm::project::test
