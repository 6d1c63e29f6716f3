// The "setlist" sheet, the setlist file imports and the CSV export.
#include "project/setlist_sheet.hpp"

#include "project_test_support.hpp"
#include "support/log_capture.hpp"

#include <sys/stat.h>

namespace qm::project {
namespace {

using namespace test;

// Goes through add_track, so a repeated title would keep just its first offset; lists that need
// equal titles cannot be built with it.
Setlist entries(const std::vector<std::pair<std::string, double>>& list)
{
    Setlist setlist;
    for (const auto& [title, offset] : list) {
        setlist.add_track(title, offset);
    }
    return setlist;
}

// Titles and offsets are two vectors matched by index. The loop runs over the titles and relies on
// the offsets being as many.
std::vector<std::pair<std::string, double>> pairs(const Setlist& setlist)
{
    std::vector<std::pair<std::string, double>> out;
    for (std::size_t i = 0; i < setlist.titles().size(); ++i) {
        out.emplace_back(setlist.titles()[i], setlist.offsets()[i]);
    }
    return out;
}

TEST(SetlistSheet, WritesTimecodeTextAtTheRate)
{
    // 61.5 s at 25 is 1537.5 frames, which rounds up to 1538: 61 whole seconds take 1525 of them
    // and leave frame 13.
    const auto sheet = make_setlist_sheet(entries({{"A", 0}, {"B", 61.5}}), 25);
    const auto expected = make_sheet("setlist", {{0, 0, text("Track")},
                                                 {0, 1, text("Timecode")},
                                                 {1, 0, text("A")},
                                                 {1, 1, text("00:00:00:00")},
                                                 {2, 0, text("B")},
                                                 {2, 1, text("00:01:01:13")}});
    EXPECT_EQ(sheet.cells, expected.cells);
    // 29.97 labels its frames at 30: one real hour is 00:59:56:12.
    EXPECT_EQ(make_setlist_sheet(entries({{"H", 3600}}), 29.97).find(1, 1)->text, "00:59:56:12");
    // Even an empty setlist gets its header, so the last row is row 0.
    EXPECT_EQ(make_setlist_sheet(Setlist{}, 25).last_row(), 0u);
}

TEST(SetlistSheet, ReadsRows)
{
    struct Case
    {
        const char* name;
        std::vector<At> cells;
        double rate;
        std::vector<std::pair<std::string, double>> expected;
    };
    // Row 0 is skipped where its first cell is "Track" and is an entry where it holds another
    // title. A bad timecode costs only the offset, which becomes 0, while a missing or non-text
    // title drops the whole row. For a repeated title the first row wins, so T keeps 2 and not 3.
    // The same text 00:01:00:15 gives 60 + 15/25 = 60.6 or 60 + 15/30 = 60.5.
    const std::vector<Case> cases = {
        {"header skipped",
         {{0, 0, text("Track")}, {1, 0, text("One")}, {1, 1, text("00:00:01:00")}},
         25,
         {{"One", 1}}},
        {"no header: row 0 is data",
         {{0, 0, text("One")}, {1, 0, text("Two")}},
         25,
         {{"One", 0}, {"Two", 0}}},
        {"frames at the configured rate (25)",
         {{0, 0, text("T")}, {0, 1, text("00:01:00:15")}},
         25,
         {{"T", 60.6}}},
        {"frames at the configured rate (30)",
         {{0, 0, text("T")}, {0, 1, text("00:01:00:15")}},
         30,
         {{"T", 60.5}}},
        {"not a timecode", {{0, 0, text("T")}, {0, 1, text("abc")}}, 25, {{"T", 0}}},
        {"timecode cell not text", {{0, 0, text("T")}, {0, 1, number(12)}}, 25, {{"T", 0}}},
        {"empty and non-text titles skipped",
         {{0, 0, text("")},
          {1, 0, number(1999)},
          {2, 0, make_cell(CellKind::kRichText, 0, "R")},
          {3, 0, make_cell(CellKind::kDate, 0, "1999-12-31")},
          {4, 0, text("Kept")}},
         25,
         {{"Kept", 0}}},
        {"a title twice loads once",
         {{0, 0, text("T")}, {0, 1, text("00:00:02:00")}, {1, 0, text("T")}, {1, 1, text("00:00:03:00")}},
         25,
         {{"T", 2}}},
    };
    for (const auto& c : cases) {
        // Adding a repeated title prints a line to standard output. The capture keeps that out of
        // the test's own output; its text is dropped, but it must be fetched each round because
        // GoogleTest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const Setlist setlist = read_setlist_sheet(make_sheet("setlist", c.cells), c.rate);
        testing::internal::GetCapturedStdout();
        const auto got = pairs(setlist);
        // Stops the test on a different length, since the loop below indexes the expected list by
        // the size of the result.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.expected[i].first) << c.name;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << c.name;
        }
        // The sheet read returns a list with the default matching settings. Keeping the settings
        // in use is therefore up to the code that puts this list into the shared one.
        EXPECT_TRUE(setlist.fuzzy_matching) << c.name;
    }
}

TEST(SetlistSheet, SavesOverAnUnreadableFileWithAWarningAndKeepsItInBackups)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_text(path, "not a workbook");
    qm::test::LogCapture log({spdlog::default_logger()});
    ASSERT_TRUE(save_setlist_sheet(entries({{"A", 1}}), path, 25));
    // The compared text ends at the bracket, which leaves the wording of the reason that follows
    // open.
    EXPECT_EQ(log.count_starting("warning Existing file at " + path.string() + " is not a readable ODS ("),
              1u);
    EXPECT_EQ(pairs(load_setlist_sheet(path, 25)), (std::vector<std::pair<std::string, double>>{{"A", 1}}));
    // Nothing can be carried over from a file that does not parse, so the new workbook holds just
    // the saved sheet.
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"setlist"}));
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "backups"));
    EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "backups"));

    // Other sheets stay; "setlist" moves last.
    write_sheets(path, {make_sheet("cuelist", {{0, 0, text("Track")}})});
    ASSERT_TRUE(save_setlist_sheet(entries({{"B", 2}}), path, 25));
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"cuelist", "setlist"}));
    // A missing workbook loads as an empty setlist and not as an error.
    EXPECT_TRUE(load_setlist_sheet(dir.path() / "missing.ods", 25).titles().empty());
}

TEST(SetlistSheet, ImportsCsvLayouts)
{
    struct Case
    {
        const char* name;
        std::string csv;
        // The rate turns the frames field into seconds. At 29.97 the fields are labelled 30 to the
        // second, so 0,59,56,12 is 3596 × 30 + 12 = 107892 frames, and 107892 / 29.97 is 3600 s.
        double rate;
        std::vector<std::pair<std::string, double>> expected;
    };
    // The number of fields picks the layout: a title alone, a title with seconds, or a title with
    // hours, minutes, seconds and frames. 1,2,3,12 at 25 is 3600 + 120 + 3 + 12/25 = 3723.48.
    // Fractions count too: 0.5 minutes and 1.5 seconds make 31.5. A field that is not a plain
    // number, such as " 3" with its space or "x", counts as 0 and the row stays.
    const std::vector<Case> cases = {
        {"one field", "Title\nOne\nTwo\n", 25, {{"One", 0}, {"Two", 0}}},
        {"two fields", "Track,Offset\nOne,12.5\nTwo, 3\n", 25, {{"One", 12.5}, {"Two", 0}}},
        {"five fields", "a,b,c,d,e\nOne,1,2,3,12\n", 25, {{"One", 3723.48}}},
        {"five fields with fractions", "a,b,c,d,e\nOne,0,0.5,1.5,x\n", 25, {{"One", 31.5}}},
        {"five fields at 29.97 read as labelled frames",
         "a,b,c,d,e\nH,0,59,56,12\n",
         29.97,
         {{"H", (3596.0 * 30 + 12) / 29.97}}},
        {"only a header empties", "a,b\n", 25, {}},
        {"three fields skipped", "a,b,c\nOne,1,2\n", 25, {}},
        {"titles as they stand, duplicates once",
         "t\n\" One \"\nOne\n\" One \"\n",
         25,
         {{" One ", 0}, {"One", 0}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "list.csv";
        write_text(path, c.csv);
        SharedSetlist shared;
        // The old entry must be gone after every import here. The cases that expect nothing thus
        // show a list that was emptied, not one left alone.
        shared.manager = entries({{"old", 1}});
        // False is not the default, so an import that replaced the whole Setlist, settings
        // included, would fail the last check of the loop.
        shared.manager.fuzzy_matching = false;
        testing::internal::CaptureStdout();
        const auto result = import_setlist_file(shared, path, c.rate);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        const auto got = pairs(shared.manager);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.expected[i].first) << c.name;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << c.name;
        }
        EXPECT_FALSE(shared.manager.fuzzy_matching) << c.name; // imports leave the matching alone
    }
}

TEST(SetlistSheet, FailedImportsLeaveTheSetlistUnchanged)
{
    TempDir dir;
    write_text(dir.path() / "mixed.csv", "a,b,c,d,e\nOne,0,0,1,0\nTwo,5\n");
    // The byte 0xff cannot occur in UTF-8, and again a good record comes before it.
    write_text(dir.path() / "utf8.csv", "a\nOne\n\xff\n");
    write_text(dir.path() / "bad.ods", "not a workbook");
    write_text(dir.path() / "list.nml", "<NML>");
    // The name passes the choice by extension, so the failure has to come from reading the
    // directory as a file.
    std::filesystem::create_directory(dir.path() / "folder.csv");
    struct Case
    {
        const char* file;
        std::string error_part;
    };
    // A broken record fails the whole file (the setlist is not left half-replaced).
    const std::vector<Case> cases = {
        {"mixed.csv", "line 3: found record with 2 fields, but the header has 5 fields"},
        {"utf8.csv", "line 3"},
        {"missing.csv", "No such file or directory"},
        {"folder.csv", "Is a directory"},
        {"bad.ods", "not a readable spreadsheet"},
        {"list.nml", "Failed to parse NML file"},
    };
    for (const auto& c : cases) {
        SharedSetlist shared;
        shared.manager = entries({{"old", 1}});
        const auto result = import_setlist_file(shared, dir.path() / c.file, 25);
        ASSERT_FALSE(result) << c.file;
        EXPECT_NE(result.error().find(c.error_part), std::string::npos) << c.file << ": " << result.error();
        // An import works on the shared list only once the whole file has been read, so after an
        // error the caller can go on with the setlist it had.
        EXPECT_EQ(pairs(shared.manager), (std::vector<std::pair<std::string, double>>{{"old", 1}})) << c.file;
    }
}

TEST(SetlistSheet, ImportChoosesByExtensionInAnyCase)
{
    TempDir dir;
    write_text(dir.path() / "list.CSV", "t\nOne\n");
    write_text(dir.path() / "list.txt", "t\nOne\n");
    write_sheets(dir.path() / "other.Ods", {make_sheet("notes", {{0, 0, text("x")}})});
    write_sheets(dir.path() / "show.ods", {make_setlist_sheet(entries({{"S", 2}}), 25)});
    struct Case
    {
        const char* file;
        std::vector<std::pair<std::string, double>> expected;
    };
    // An unknown extension is ignored before the file is looked at: list.txt holds rows that would
    // import as CSV, and noextension does not even exist, yet neither gives an error.
    const std::vector<Case> cases = {
        {"list.CSV", {{"One", 0}}},
        {"list.txt", {{"old", 1}}},    // nothing happens
        {"noextension", {{"old", 1}}}, // nothing happens
        {"other.Ods", {}},             // a workbook without "setlist" empties
        {"show.ods", {{"S", 2}}},
    };
    for (const auto& c : cases) {
        SharedSetlist shared;
        shared.manager = entries({{"old", 1}});
        // Success covers the ignored files as well, so a caller cannot tell from the result alone
        // whether the setlist changed.
        ASSERT_TRUE(import_setlist_file(shared, dir.path() / c.file, 25)) << c.file;
        EXPECT_EQ(pairs(shared.manager), c.expected) << c.file;
    }
}

TEST(SetlistSheet, ExportsCsvFields)
{
    struct Case
    {
        double offset;
        double rate;
        const char* fields;
    };
    // 3723.48 s at 25 is 93087 frames, that is 3723 whole seconds and 12 frames. An hour at 30
    // comes out as 1,0,0,0, but at 29.97 it is 107892 frames labelled 30 to the second. An offset
    // below zero is written as zero.
    const std::vector<Case> cases = {
        {3723.48, 25, "1,2,3,12"},   {61.5, 25, "0,1,1,13"},
        {3600, 29.97, "0,59,56,12"}, // the sheet's fields at 29.97
        {3600, 30, "1,0,0,0"},       {-5, 24, "0,0,0,0"},
    };
    for (const auto& c : cases) {
        // The title holds a comma and quotes, so it has to be quoted with its inner quotes
        // doubled. A plain title, like the one exported below, goes out without quotes.
        EXPECT_EQ(setlist_csv_text(entries({{"x, \"y\"", c.offset}}), c.rate),
                  std::string("Track,Hours,Minutes,Seconds,Frames\n\"x, \"\"y\"\"\",") + c.fields + "\n")
            << c.offset << " at " << c.rate;
    }
    TempDir dir;
    const auto path = dir.path() / "show.csv";
    write_text(path, "old content that is longer");
    ASSERT_TRUE(export_setlist_csv(entries({{"A", 0}}), path, 25));
    EXPECT_EQ(read_text(path), "Track,Hours,Minutes,Seconds,Frames\nA,0,0,0,0\n");
}

} // namespace
} // namespace qm::project
