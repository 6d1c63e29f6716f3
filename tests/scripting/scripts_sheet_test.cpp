// The scripts sheet: reading ids and scripts by the sheet's rules, writing it last beside the other
// sheets, files written by python3-odf, a damaged file, and two writers at once.
#include "scripting/scripts_sheet.hpp"

#include "sheets/ods.hpp"
#include "sheets/sheets_support.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace qm::scripting {
namespace {

using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;
using sheets::Cell;
using sheets::CellKind;
using sheets::test::At;
using sheets::test::make_cell;
using sheets::test::make_sheet;

// A failed read is recorded as a test failure and gives an empty list, so callers need no check of
// their own.
std::vector<std::string> sheet_names(const std::filesystem::path& path)
{
    auto book = sheets::read_workbook_file(path);
    EXPECT_TRUE(book) << book.error();
    std::vector<std::string> names;
    if (book) {
        for (const auto& sheet : book->sheets) {
            names.push_back(sheet.name);
        }
    }
    return names;
}

TEST(ScriptsSheet, IdCellsConvertByTheSheetRules)
{
    struct Case
    {
        const char* name;
        // No value means that the id cell is left out of the sheet altogether.
        std::optional<Cell> id;
        std::uint32_t expected;
    };
    // Numbers lose their fraction and are held within the 32-bit range: 12.9 becomes 12, -3
    // becomes 0 and 5e9 becomes 4294967295. A percentage counts by its stored value, so 250% is
    // 2.5 and gives 2. Text is not parsed, and like booleans, dates, NaN and a missing cell it
    // gives 0.
    const std::vector<Case> cases = {
        {"text \"12\"", Cell::make_text("12"), 0},
        {"12.9", Cell::make_float(12.9), 12},
        {"-3", Cell::make_float(-3), 0},
        {"5e9", Cell::make_float(5e9), 4294967295U},
        {"4294967295", Cell::make_float(4294967295.0), 4294967295U},
        {"NaN", Cell::make_float(std::nan("")), 0},
        {"percentage 250%", make_cell(CellKind::kPercentage, 2.5), 2},
        {"currency 31", make_cell(CellKind::kCurrency, 31, "EUR"), 31},
        {"boolean", Cell::make_boolean(true), 0},
        {"date", make_cell(CellKind::kDate, 0, "1999-12-31"), 0},
        {"no cell", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // A1 never holds "CueId" here, so row 0 is read as data and its script appears under the
        // converted id.
        sheets::Sheet sheet = make_sheet("scripts", {{0, 1, Cell::make_text("x = 1")}});
        if (c.id) {
            sheet.set(0, 0, *c.id);
        }
        EXPECT_EQ(read_scripts(sheet), (ScriptMap{{c.expected, "x = 1"}})) << c.name;
    }
}

TEST(ScriptsSheet, RowsReadWithAndWithoutHeaderSkippingEmptyScriptsTheLowerRowWinning)
{
    const ScriptMap expected{{1, "second"}, {2, "b"}};
    // Ids 3, 4 and 5 are absent from the expected map: their script cells are empty, a number, and
    // missing. Id 1 stands in rows 5 and 10, and row 10 wins. The unused rows before row 5 add
    // nothing.
    const std::vector<At> data = {
        {5, 0, Cell::make_float(1)},  {5, 1, Cell::make_text("first")},
        {6, 0, Cell::make_float(2)},  {6, 1, Cell::make_text("b")},
        {7, 0, Cell::make_float(3)},  {7, 1, Cell::make_text("")},
        {8, 0, Cell::make_float(4)},  {8, 1, Cell::make_float(12)},
        {9, 0, Cell::make_float(5)}, // no script cell
        {10, 0, Cell::make_float(1)}, {10, 1, Cell::make_text("second")},
    };
    auto with_header = make_sheet("scripts", data);
    with_header.set(0, 0, Cell::make_text("CueId"));
    with_header.set(0, 1, Cell::make_text("Script"));
    EXPECT_EQ(read_scripts(with_header), expected);

    // Without "CueId" in A1 the first row is data, whatever B1 holds.
    auto headless = make_sheet("scripts", data);
    // "Id" is text, so it converts to 0, and the first row becomes script 0 with the text
    // "Script".
    headless.set(0, 0, Cell::make_text("Id"));
    headless.set(0, 1, Cell::make_text("Script"));
    ScriptMap with_first_row = expected;
    with_first_row[0] = "Script";
    EXPECT_EQ(read_scripts(headless), with_first_row);

    // A header without rows and a sheet without cells both give an empty map, not an error.
    EXPECT_TRUE(read_scripts(make_sheet("scripts", {{0, 0, Cell::make_text("CueId")}})).empty());
    EXPECT_TRUE(read_scripts(make_sheet("scripts", {})).empty());
}

TEST(ScriptsSheet, WritingKeepsTheOtherSheetsAndPutsScriptsLast)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // The old scripts sheet stands between two others, so the test can tell a sheet moved to the
    // end from one replaced in place.
    sheets::test::write_sheets(path, {make_sheet("meta", {{0, 0, Cell::make_text("Project")}}),
                                      make_sheet("scripts", {{0, 1, Cell::make_text("old")}}),
                                      make_sheet("setlist", {{0, 0, Cell::make_text("Track")}})});

    // The values cover a script of two lines, the largest id and an empty script.
    const ScriptMap scripts{
        {3, "sendOSC('/a')\nsendOSC('/b')"}, {4294967295U, "function onBeat() end"}, {5, ""}};
    ASSERT_TRUE(write_scripts_sheet(path, scripts));
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"meta", "setlist", "scripts"}));
    auto book = sheets::read_workbook_file(path);
    ASSERT_TRUE(book);
    const sheets::Sheet& sheet = book->sheets.back();
    EXPECT_EQ(*sheet.find(0, 0), Cell::make_text("CueId"));
    EXPECT_EQ(*sheet.find(0, 1), Cell::make_text("Script"));
    // Rows count from 0: the header is row 0 and the three scripts fill rows 1 to 3, the empty one
    // included.
    EXPECT_EQ(sheet.last_row(), 3U);
    EXPECT_EQ(*book->sheets[0].find(0, 0), Cell::make_text("Project"));

    // The empty script was written, and is no script once read back.
    auto read = read_scripts_sheet(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read,
              (ScriptMap{{3, "sendOSC('/a')\nsendOSC('/b')"}, {4294967295U, "function onBeat() end"}}));

    // An empty map still writes the sheet, with only its two header cells; the old rows are gone.
    ASSERT_TRUE(write_scripts_sheet(path, {}));
    book = sheets::read_workbook_file(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheets.back().cells.size(), 2U);
    EXPECT_TRUE(read_scripts_sheet(path)->empty());
}

TEST(ScriptsSheet, AMissingFileReadsEmptyAndIsCreatedByAWrite)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // A file that does not exist counts as a project without scripts, so the read succeeds with an
    // empty map.
    auto read = read_scripts_sheet(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->empty());
    ASSERT_TRUE(write_scripts_sheet(path, {{1, "x = 1"}}));
    // The new workbook holds the scripts sheet and no other.
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"scripts"}));
    EXPECT_EQ(*read_scripts_sheet(path), (ScriptMap{{1, "x = 1"}}));
}

TEST(ScriptsSheet, ADamagedOrUnopenableFileIsAnErrorAndStaysAsItWas)
{
    TempDir dir;
    const auto damaged = dir.path() / "project.ods";
    // The text begins with the signature of a zip archive, which an .ods file is, but no archive
    // follows.
    write_text(damaged, "PK\x03\x04 this is not a workbook");
    const std::string before = read_text(damaged);
    auto read = read_scripts_sheet(damaged);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("not a readable spreadsheet"), std::string::npos) << read.error();
    auto written = write_scripts_sheet(damaged, {{1, "x = 1"}});
    ASSERT_FALSE(written);
    // The write fails with the same message as the read and gives up before it changes the file or
    // makes a backups folder, as the next two checks show.
    EXPECT_EQ(written.error(), read.error());
    EXPECT_EQ(read_text(damaged), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "backups"));

    // CI runs as root: a folder in the file's place is what cannot be opened.
    const auto folder = dir.path() / "folder.ods";
    std::filesystem::create_directories(folder);
    // Something that exists but cannot be opened is an error, unlike a missing file, which reads
    // as empty.
    EXPECT_FALSE(read_scripts_sheet(folder));
    EXPECT_FALSE(write_scripts_sheet(folder, {{1, "x = 1"}}));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ScriptsSheet, ParagraphsAndSpansWrittenByPythonOdfReadAsText)
{
    TempDir dir;
    const auto path = dir.path() / "scripts.ods";
    const auto run = qm::test::run_to_end(
        {"/usr/bin/python3", (qm::test::source_dir() / "tests/scripting/make_scripts_fixture.py").string(),
         path.string()},
        dir.path() / "python.log", std::chrono::seconds(60));
    // The run is empty if python3 did not finish; otherwise its output explains a bad exit code.
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->output : "python3 did not run");
    auto read = read_scripts_sheet(path);
    ASSERT_TRUE(read) << read.error();
    // Only the first "scripts" sheet counts.
    EXPECT_EQ(*read, (ScriptMap{{7, "a\nb"}, {8, "sendOSC('/x') -- note"}}));

    // A write replaces that first sheet: the user's other sheets stay, in order.
    ASSERT_TRUE(write_scripts_sheet(path, {{1, "y = 2"}}));
    // Only one of the two sheets named "scripts" is replaced, so the count stays at three.
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"notes", "scripts", "scripts"}));
}

// The per-path lock orders the writers: neither loses the other's sheet.
TEST(ScriptsSheet, ScriptsAndAnotherSheetSavedAtOnceLoseNothing)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    constexpr std::uint32_t kRounds = 25;
    std::thread scripts_writer([&] {
        // The map grows by one entry per round, so the last write holds all 25 scripts and a
        // shorter map at the end means that an older sheet came back.
        ScriptMap scripts;
        for (std::uint32_t i = 1; i <= kRounds; ++i) {
            scripts[i] = "n = " + std::to_string(i);
            // EXPECT rather than ASSERT: an ASSERT would end only this thread's function, not the
            // test.
            EXPECT_TRUE(write_scripts_sheet(path, scripts));
        }
    });
    std::thread cuelist_writer([&] {
        for (std::uint32_t i = 1; i <= kRounds; ++i) {
            // The single cell sits in row i, so the sheet's last row tells which round wrote it:
            // 25 after the last one.
            const auto sheet = make_sheet("cuelist", {{i, 0, Cell::make_float(i)}});
            // Each update rewrites the whole workbook around one changed sheet. Without a common
            // lock, a writer could read the file, let the other one save, and then put the other's
            // older sheet back.
            auto written =
                sheets::update_workbook_file(path, sheets::WorkbookPolicy::kKeepUnreadable,
                                             [&](sheets::WorkbookEditor& e) { e.replace_sheet(sheet); });
            EXPECT_TRUE(written) << written.error();
        }
    });
    // Both threads use path and kRounds by reference and must end before the checks read the file;
    // destroying a thread that was not joined would also end the program.
    scripts_writer.join();
    cuelist_writer.join();

    auto read = read_scripts_sheet(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), kRounds);
    auto book = sheets::read_workbook_file(path);
    ASSERT_TRUE(book);
    const sheets::Sheet* cuelist = book->find_sheet("cuelist");
    ASSERT_NE(cuelist, nullptr);
    EXPECT_EQ(cuelist->last_row(), kRounds);
    // Exactly two sheets after 50 writes: each write replaced its own sheet instead of adding
    // another.
    EXPECT_EQ(book->sheets.size(), 2U);
}

} // namespace
} // namespace qm::scripting
