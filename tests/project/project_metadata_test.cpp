// The project name's record and its "meta" sheet.
#include "project/project_metadata.hpp"

#include "project_test_support.hpp"
#include "support/log_capture.hpp"

#include <thread>

namespace qm::project {
namespace {

using namespace test;
using qm::test::LogCapture;

// The key has to be a text in column 0 and the name a plain text in column 1 of the same row. Rows
// need not be adjacent, and a header is not required.
TEST(MetaSheet, ReadsTheLastProjectNameRowOfPlainText)
{
    struct Case
    {
        const char* what;
        std::vector<At> cells;
        std::string name;
    };
    // A later project_name row replaces the earlier result even when it has no value: "Old" in row
    // 0 followed by a bare key in row 2 gives an empty name, not "Old".
    const std::vector<Case> cases = {
        {"as written",
         {{0, 0, text("Key")}, {0, 1, text("Value")}, {1, 0, text("project_name")}, {1, 1, text("Gig")}},
         "Gig"},
        {"no header", {{0, 0, text("project_name")}, {0, 1, text("Gig")}}, "Gig"},
        {"the later row wins",
         {{0, 0, text("project_name")},
          {0, 1, text("Old")},
          {4, 0, text("project_name")},
          {4, 1, text("New")}},
         "New"},
        {"a later row without a value empties the name",
         {{0, 0, text("project_name")}, {0, 1, text("Old")}, {2, 0, text("project_name")}},
         ""},
        {"a number is no name", {{1, 0, text("project_name")}, {1, 1, number(1999)}}, ""},
        {"rich text is no name",
         {{1, 0, text("project_name")}, {1, 1, make_cell(CellKind::kRichText, 0, "Gig")}},
         ""},
        {"the key is case-sensitive", {{1, 0, text("Project_Name")}, {1, 1, text("Gig")}}, ""},
        {"a key in another column does not count", {{1, 1, text("project_name")}, {1, 2, text("Gig")}}, ""},
        {"an empty sheet", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_meta_sheet(make_sheet("meta", c.cells)), c.name) << c.what;
    }
}

TEST(MetaSheet, SavesFourTextCellsLastAndReadsThemBack)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // The old meta sheet stands first and has one cell. After the save it has to be last, with
    // none of its old content, while notes is kept.
    write_sheets(path, {make_sheet("meta", {{0, 0, text("old")}}), make_sheet("notes", {{0, 0, text("n")}})});
    // The second pass writes over the first one's file, so the empty name also has to replace a
    // name that was already stored.
    for (const std::string name : {"Gig in Töölö", ""}) {
        save_project_metadata_sheet(ProjectMetadata(name), path);
        EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"notes", "meta"}));
        const auto book = sheets::read_workbook_file(path);
        ASSERT_TRUE(book);
        const sheets::Sheet& meta = book->sheets.back();
        // Two rows of two cells: the header, then the key and its value. An empty name still takes
        // up a cell, so the count is 4 in both passes.
        EXPECT_EQ(meta.cells.size(), 4u);
        ASSERT_NE(meta.find(1, 1), nullptr);
        EXPECT_EQ(*meta.find(1, 1), text(name)) << "an empty name is an empty text cell";
        EXPECT_EQ(*meta.find(0, 0), text("Key"));
        EXPECT_EQ(*meta.find(0, 1), text("Value"));
        EXPECT_EQ(*meta.find(1, 0), text("project_name"));
        EXPECT_EQ(load_project_metadata(path)->project_name(), name);
    }
}

TEST(MetaSheet, LoadNeverFails)
{
    TempDir dir;
    write_text(dir.path() / "junk.ods", "not a spreadsheet");
    write_sheets(dir.path() / "other.ods", {make_sheet("cuelist", {{0, 0, text("Track")}})});
    // A missing file, one that is no spreadsheet and a workbook without a meta sheet all give an
    // object with an empty name. The result is dereferenced without a check, so it must not be
    // null.
    for (const char* file : {"missing.ods", "junk.ods", "other.ods"}) {
        EXPECT_EQ(load_project_metadata(dir.path() / file)->project_name(), "") << file;
    }
}

TEST(MetaSheet, AnUnreadableFileIsReplacedByTheMetaSheetAlone)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_text(path, "not a spreadsheet");
    LogCapture log({log::logger("metadata")});
    save_project_metadata_sheet(ProjectMetadata("Gig"), path);
    // Saving the metadata starts a new workbook when the old file can't be read. Exporting a
    // project differs: it leaves such a file as it is and fails.
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"meta"}));
    EXPECT_EQ(log.count_starting("error"), 0u);
}

TEST(MetaSheet, AFailedWriteIsLoggedWithThePath)
{
    TempDir dir;
    // The save does not create the missing parent folder, and that is what makes the write fail
    // here.
    const auto path = dir.path() / "missing-folder" / "project.ods";
    LogCapture log({log::logger("metadata")});
    save_project_metadata_sheet(ProjectMetadata("Gig"), path);
    // Only the start of the line is compared, since the reason after the colon may differ between
    // systems.
    EXPECT_EQ(log.count_starting("error Failed to save metadata to " + path.string() + ": "), 1u);
}

TEST(ProjectMetadata, ImportTakesTheFilesNameEvenWhenEmptyAndTellsTheListener)
{
    TempDir dir;
    write_sheets(dir.path() / "a.ods",
                 {make_sheet("meta", {{1, 0, text("project_name")}, {1, 1, text("A")}})});
    // This workbook has no meta sheet. Importing it sets an empty name instead of keeping "A".
    write_sheets(dir.path() / "none.ods", {make_sheet("setlist", {})});
    ProjectMetadata metadata("Before");
    std::vector<std::string> told;
    // The listener is set after construction, so "Before" is not among the names told. Imports and
    // direct changes both reach it, and the empty name is told like the others.
    metadata.set_name_listener([&](const std::string& name) { told.push_back(name); });
    metadata.import_from_file(dir.path() / "a.ods");
    EXPECT_EQ(read_shared_string(metadata), "A");
    metadata.import_from_file(dir.path() / "none.ods");
    EXPECT_EQ(read_shared_string(metadata), "");
    metadata.set_project_name("Typed");
    EXPECT_EQ(told, (std::vector<std::string>{"A", "", "Typed"}));
}

TEST(ProjectMetadata, ReadersSeeWholeNamesWhileAWriterChangesThem)
{
    // The two names differ in length and letters, so a read that mixed both would match neither of
    // them.
    ProjectMetadata metadata("aaaa");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            metadata.set_project_name(i % 2 == 0 ? "bbbbbbbb" : "aaaa");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string name = read_shared_string(metadata);
        ASSERT_TRUE(name == "aaaa" || name == "bbbbbbbb") << name;
    }
    writer.join();
}

} // namespace
} // namespace qm::project
