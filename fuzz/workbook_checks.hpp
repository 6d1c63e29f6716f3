// What the two workbook fuzz targets do with a workbook file: read it as project.ods and the list
// imports read it, map its sheets into the lists and the project's name, then save one sheet into it
// as the cue list's save does. A save that succeeds leaves the workbook readable, with every other
// sheet as it was; one that fails leaves the file as it was.
#pragma once

#include "fuzz/fuzz_input.hpp"
#include "project/cue_sheet.hpp"
#include "project/project_metadata.hpp"
#include "project/setlist_sheet.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm::fuzz {

// Equal cells, a NaN number equal to itself (a file may hold one).
inline bool same_sheet(const sheets::Sheet& a, const sheets::Sheet& b)
{
    if (a.name != b.name || a.cells.size() != b.cells.size()) {
        return false;
    }
    for (auto x = a.cells.begin(), y = b.cells.begin(); x != a.cells.end(); ++x, ++y) {
        const sheets::Cell& p = x->second;
        const sheets::Cell& q = y->second;
        const bool numbers = p.number == q.number || (std::isnan(p.number) && std::isnan(q.number));
        if (x->first != y->first || p.kind != q.kind || p.boolean != q.boolean || p.text != q.text ||
            !numbers) {
            return false;
        }
    }
    return true;
}

inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `path` is the only file in its folder.
inline void check_workbook_file(const std::filesystem::path& path)
{
    auto book = sheets::read_workbook_file(path);
    if (!book) {
        return;
    }
    for (const sheets::Sheet& sheet : book->sheets) {
        (void)project::read_cuelist_sheet(sheet);
        (void)project::read_setlist_sheet(sheet, 25.0);
        (void)project::read_meta_sheet(sheet);
    }

    // The save drops the first sheet of the name and puts the new one last.
    project::CueList list;
    list.append_loaded("Track One", project::Cue{"drop", 12.5, 4.0, 3, true});
    list.finish_load();
    const sheets::Sheet saved = project::make_cuelist_sheet(list);
    const auto before = read_bytes(path);
    const auto updated =
        sheets::update_workbook_file(path, sheets::WorkbookPolicy::kKeepUnreadable,
                                     [&](sheets::WorkbookEditor& e) { e.replace_sheet(saved); });
    if (!updated) {
        // A failed save leaves the file as it was, and no temporary beside it.
        check(read_bytes(path) == before);
        check(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()) == 1);
        return;
    }
    std::vector<sheets::Sheet> expected = std::move(book->sheets);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it->name == saved.name) {
            expected.erase(it);
            break;
        }
    }
    expected.push_back(saved);
    const auto again = sheets::read_workbook_file(path);
    if (!again) {
        std::fprintf(stderr, "the saved workbook does not read: %s\n", again.error().c_str());
        __builtin_trap();
    }
    bool same = again->sheets.size() == expected.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        same = same_sheet(again->sheets[i], expected[i]);
    }
    if (!same) {
        const auto print = [](const char* what, const std::vector<sheets::Sheet>& book) {
            std::fprintf(stderr, "%s:\n", what);
            for (const auto& sheet : book) {
                std::fprintf(stderr, "  \"%s\": %zu cells\n", sheet.name.c_str(), sheet.cells.size());
                for (const auto& [at, cell] : sheet.cells) {
                    std::fprintf(stderr, "    (%u, %u) kind %d number %g text \"%s\"\n", at.row, at.column,
                                 static_cast<int>(cell.kind), cell.number, cell.text.c_str());
                }
            }
        };
        print("expected after the save", expected);
        print("read after the save", again->sheets);
        __builtin_trap();
    }
}

} // namespace qm::fuzz
