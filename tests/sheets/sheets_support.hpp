// Helpers of the sheet tests: sheets from cell lists, raw packages, python3-odf fixtures, peak memory.
#pragma once

#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/zip_package.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <tuple>
#include <vector>

namespace qm::sheets::test {

using qm::test::read_text;
using qm::test::TempDir;

inline const std::string kPython = "/usr/bin/python3";

struct At
{
    std::uint32_t row;
    std::uint32_t column;
    Cell cell;
};

inline Sheet make_sheet(std::string name, const std::vector<At>& cells)
{
    Sheet sheet;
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

// Writes `sheets` one after another into the workbook at `path`.
inline void write_sheets(const std::filesystem::path& path, const std::vector<Sheet>& sheets)
{
    for (const auto& sheet : sheets) {
        auto written = update_workbook_file(path, WorkbookPolicy::kReplaceUnreadable,
                                            [&](WorkbookEditor& editor) { editor.replace_sheet(sheet); });
        ASSERT_TRUE(written) << written.error();
    }
}

// A package of exactly these entries (name, bytes), the first one stored.
inline void write_package(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::string>>& entries)
{
    ZipBuilder builder;
    bool first = true;
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(builder.add(name, bytes, first));
        first = false;
    }
    auto bytes = builder.finish();
    ASSERT_TRUE(bytes);
    qm::test::write_text(path, *bytes);
}

// A content.xml around the given table rows of one sheet named "s".
inline std::string content_with_rows(const std::string& rows, const std::string& prolog = {})
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + prolog +
           R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
           R"(<table:table table:name="s">)" +
           rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// Runs make_odf_fixtures.py into `dir`; false (with the reason in `why`) when python3-odf is missing.
inline bool make_odf_fixtures(const std::filesystem::path& dir, std::string& why)
{
    const auto run = qm::test::run_to_end(
        {kPython, (qm::test::source_dir() / "tests/sheets/make_odf_fixtures.py").string(), dir.string()},
        dir / "python.log", std::chrono::seconds(60));
    if (!run || run->exit_code != 0) {
        why = "make_odf_fixtures.py failed: " + (run ? run->output : std::string("did not run"));
        return false;
    }
    return true;
}

// The process's peak resident memory so far, in KiB.
inline long peak_rss_kib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace qm::sheets::test
