// Helpers of the project tests: the sheet tests' cell and workbook helpers, and a workbook's sheet names.
#pragma once

#include "sheets/sheets_support.hpp"

#include <string>
#include <vector>

namespace qm::project::test {

using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;
using sheets::Cell;
using sheets::CellKind;
using sheets::test::At;
using sheets::test::make_cell;
using sheets::test::make_sheet;
using sheets::test::write_sheets;

inline Cell text(std::string value)
{
    return Cell::make_text(std::move(value));
}

inline Cell number(double value)
{
    return Cell::make_float(value);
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
