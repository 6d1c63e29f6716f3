// Workbooks against real peers: LibreOffice (headless) and gnumeric's ssconvert read ours as expected,
// and LibreOffice's own workbooks read right and keep their sheets when we replace one.
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"

#include "sheets_support.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace qm::sheets {
namespace {

using namespace test;

// One LibreOffice profile for this binary, in the build folder; each test starts soffice once.
class Peers : public ::testing::Test
{
  protected:
    // The folder bears the running test's name, so the files of one test cannot be taken for
    // another's: gnumeric.notes.csv, for one, is written by two tests of this fixture.
    void SetUp() override
    {
        out_ =
            qm::test::fresh_test_output_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Points soffice at a profile through a file URL. The path is glued on after two slashes, so
    // the output folder has to be absolute for the URL to hold. The profile lies outside out_, so
    // one test leaves it ready for the next; with the user's own profile, a LibreOffice already
    // open on it could take over the request.
    static std::string profile_url()
    {
        return "-env:UserInstallation=file://" + (qm::test::test_output_dir() / "sheets-lo-profile").string();
    }

    // soffice --convert-to `filter` of every file, into out_; the run's output on failure.
    void soffice(const std::vector<std::string>& convert, const std::vector<std::filesystem::path>& files,
                 std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        // The input files come last, after all options. For ours.ods the line ends in --outdir,
        // the folder and then the workbook's path.
        std::vector<std::string> argv = {"soffice", profile_url(), "--headless", "--norestore"};
        argv.insert(argv.end(), convert.begin(), convert.end());
        argv.insert(argv.end(), {"--outdir", out_.string()});
        for (const auto& file : files) {
            argv.push_back(file.string());
        }
        const auto run = qm::test::run_to_end(argv, out_ / "soffice.log", timeout);
        // The run has to be checked before its exit code is read, since an empty result has none.
        // A failing ASSERT leaves only this helper; the calling test goes on from there.
        ASSERT_TRUE(run) << "soffice did not finish";
        ASSERT_EQ(run->exit_code, 0) << run->output;
    }

    // Set by SetUp before each test body. Inputs, converted files and logs of a test all share it,
    // so their names must differ.
    std::filesystem::path out_;
};

// 44 and 34 are the character codes of the comma and the double quote. The true has cells saved as
// shown, which is why 0.5 comes out as 50%. The closing -1 exports every sheet to a file of its
// own, so ours.ods gives ours-cuelist.csv and ours-notes.csv.
const std::string kCsvFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

// Pairs texts that XML or CSV could easily spoil (double spaces, tab, line break, quotes, a text
// that looks like a formula) with one value of each typed kind. The lone cell in column 3 of row 9
// makes the sheet four columns wide, so the expected CSV lines of the other rows end in two extra
// commas. A changed row needs the same change in both expected CSV texts.
Sheet cue_sheet()
{
    return make_sheet("cuelist", {
                                     {0, 0, Cell::make_text("Track")},
                                     {0, 1, Cell::make_text("Time")},
                                     {1, 0, Cell::make_text("double  space")},
                                     {1, 1, Cell::make_float(4294967295.0)},
                                     {2, 0, Cell::make_text("tab\there")},
                                     {2, 1, Cell::make_float(0.1)},
                                     {3, 0, Cell::make_text("two\nlines")},
                                     {3, 1, Cell::make_boolean(true)},
                                     {4, 0, Cell::make_text("say \"hi\", ok")},
                                     {4, 1, make_cell(CellKind::kPercentage, 0.5)},
                                     {5, 0, Cell::make_text("=1+1")},
                                     {5, 1, make_cell(CellKind::kCurrency, 12.5, "EUR")},
                                     {6, 0, Cell::make_text("Ä ö 東京 🎵")},
                                     {6, 1, make_cell(CellKind::kDate, 0, "1999-12-31")},
                                     {7, 0, Cell::make_text("  edges  ")},
                                     {7, 1, make_cell(CellKind::kTime, 0, "PT01H30M00S")},
                                     {8, 1, make_cell(CellKind::kDuration, 0, "PT36H00M00S")},
                                     {9, 3, Cell::make_boolean(false)},
                                 });
}

// ssconvert -S: one CSV per sheet, named by the sheet.
void ssconvert_sheets(const std::filesystem::path& workbook, const std::filesystem::path& out_dir)
{
    // ssconvert puts the sheet's name in place of %s, so "notes" lands in gnumeric.notes.csv. The
    // gnumeric prefix keeps these files apart from LibreOffice's ours-notes.csv in the same
    // folder.
    const auto run =
        qm::test::run_to_end({"ssconvert", "-S", workbook.string(), (out_dir / "gnumeric.%s.csv").string()},
                             out_dir / "ssconvert.log", std::chrono::seconds(60));
    ASSERT_TRUE(run) << "ssconvert did not finish";
    ASSERT_EQ(run->exit_code, 0) << run->output;
}

TEST_F(Peers, LibreOfficeAndGnumericReadOurWorkbook)
{
    const auto path = out_ / "ours.ods";
    // Two sheets, so that the check also covers where one sheet ends and the next begins. They are
    // saved by two separate updates, the second adding to a workbook that already exists.
    write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("x")}}), cue_sheet()});
    soffice({"--convert-to", kCsvFilter}, {path});
    // LibreOffice shows dates, times and percentages in its default formats, and its CSV export drops
    // the tab from a text (as it does for its own workbooks).
    EXPECT_EQ(read_text(out_ / "ours-cuelist.csv"), "Track,Time,,\n"
                                                    "double  space,4294967295,,\n"
                                                    "tabhere,0.1,,\n"
                                                    "\"two\nlines\",TRUE,,\n"
                                                    "\"say \"\"hi\"\", ok\",50%,,\n"
                                                    "=1+1,12.5,,\n"
                                                    "Ä ö 東京 🎵,12/31/1999 00:00:00,,\n"
                                                    "  edges  ,01:30:00 AM,,\n"
                                                    ",36:00:00,,\n"
                                                    ",,,FALSE\n");
    // The sheet's used area is one cell, so the line carries no commas, unlike those of the
    // four-column cuelist.
    EXPECT_EQ(read_text(out_ / "ours-notes.csv"), "x\n");

    // gnumeric shows the values themselves: day numbers for dates, fractions of a day for times.
    ssconvert_sheets(path, out_);
    // 1999-12-31 is day 36525, one before 2000-01-01 at 36526. One hour thirty is 1.5 / 24 =
    // 0.0625 of a day, and the 36 hour duration is 36 / 24 = 1.5. The tab is kept here, and texts
    // with spaces or letters beyond ASCII come quoted.
    EXPECT_EQ(read_text(out_ / "gnumeric.cuelist.csv"), "Track,Time,,\n"
                                                        "\"double  space\",4294967295,,\n"
                                                        "\"tab\there\",0.1,,\n"
                                                        "\"two\nlines\",TRUE,,\n"
                                                        "\"say \"\"hi\"\", ok\",0.5,,\n"
                                                        "=1+1,12.5,,\n"
                                                        "\"Ä ö 東京 🎵\",36525,,\n"
                                                        "\"  edges  \",0.0625,,\n"
                                                        ",1.5,,\n"
                                                        ",,,FALSE\n");
    EXPECT_EQ(read_text(out_ / "gnumeric.notes.csv"), "x\n");
}

TEST_F(Peers, WhatLibreOfficeMakesOfTypedValuesReadsRight)
{
    const auto csv = out_ / "typed.csv";
    qm::test::write_text(csv, "Track,Time\n1999,1:30\n50%,TRUE\n");
    // The last true in the import filter turns on the detection of special numbers, so that 1:30
    // and 50% arrive as a time and a percentage and not as plain text. The result takes the
    // input's base name: typed.ods.
    soffice({"--infilter=CSV:44,34,76,1,,0,false,true", "--convert-to", "ods"}, {csv});
    auto book = read_workbook_file(out_ / "typed.ods");
    ASSERT_TRUE(book) << book.error();
    const Sheet& sheet = book->sheets.at(0);
    EXPECT_EQ(*sheet.find(0, 0), Cell::make_text("Track"));
    EXPECT_EQ(*sheet.find(1, 0), Cell::make_float(1999));
    // A time is compared by its duration text, with the number left at 0: 1:30 reads as
    // PT01H30M00S, the same form that cue_sheet writes.
    EXPECT_EQ(*sheet.find(1, 1), make_cell(CellKind::kTime, 0, "PT01H30M00S"));
    EXPECT_EQ(*sheet.find(2, 0), make_cell(CellKind::kPercentage, 0.5));
    // Only the kind and the flag are compared here, so the check does not depend on what else the
    // cell may carry.
    EXPECT_EQ(sheet.find(2, 1)->kind, CellKind::kBoolean);
    EXPECT_TRUE(sheet.find(2, 1)->boolean);
    // Rows count from 0, so three CSV lines end at row 2. Empty rows counted in after the data
    // would fail this.
    EXPECT_EQ(sheet.last_row(), 2u);
}

// A LibreOffice workbook: "cuelist" first, then "notes" with a bold red cell and a formula.
const char* const kNotesFods = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="ce1" style:family="table-cell"><style:text-properties fo:font-weight="bold" fo:color="#ff0000"/></style:style></office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="cuelist"><table:table-column/><table:table-row><table:table-cell office:value-type="string"><text:p>old</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="notes"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell table:style-name="ce1" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell table:formula="of:=[.A1]*21" office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)";

TEST_F(Peers, AStyledSheetWithAFormulaSurvivesReplacingAnother)
{
    const auto fods = out_ / "show.fods";
    qm::test::write_text(fods, kNotesFods);
    // The conversion makes LibreOffice itself write the package, so the update below meets its
    // styles and layout and not those of our own writer.
    soffice({"--convert-to", "ods"}, {fods});
    const auto path = out_ / "show.ods";
    // Returns the unpacked bytes of one entry, opening the file anew on each call so that it sees
    // the latest save. The name must be one the package holds, as the result of find is
    // dereferenced. A read that fails gives an empty string.
    const auto entry = [](const std::filesystem::path& file, const std::string& name) {
        auto opened = ZipReader::open(file);
        auto& package = std::get<ZipReader>(opened);
        auto bytes = package.read(*package.find(name), kMaxEntryBytes, true);
        return bytes ? *bytes : std::string();
    };
    const std::string styles_before = entry(path, "styles.xml");
    // Without this, two failed reads would compare as equal empty strings further down and the
    // styles check would pass for nothing.
    ASSERT_FALSE(styles_before.empty());

    write_sheets(path, {make_sheet("cuelist", {{0, 0, Cell::make_text("Track")}})});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->sheets.size(), 2u);
    // The replaced sheet moves to the end: LibreOffice's file had "cuelist" first, and after the
    // update "notes" leads.
    EXPECT_EQ(book->sheets[0].name, "notes");
    EXPECT_EQ(book->sheets[1].name, "cuelist");
    // Row 0, column 1 is B1, whose stored value is 2 * 21 = 42.
    EXPECT_EQ(book->sheets[0].find(0, 1)->number, 42);
    EXPECT_EQ(entry(path, "styles.xml"), styles_before);

    // The XML is searched directly, because the formula and the style names are to be compared as
    // the file spells them. pugixml does not resolve namespaces, so the table: and style: prefixes
    // are matched as plain text.
    pugi::xml_document content;
    ASSERT_TRUE(content.load_string(entry(path, "content.xml").c_str()));
    const auto notes = content.select_node("//table:table[@table:name='notes']").node();
    // [1] means the first cell within its row, and select_node gives the first match in document
    // order, which is A1.
    const auto a1 = notes.select_node(".//table:table-cell[1]").node();
    const auto b1 = notes.select_node(".//table:table-cell[@table:formula]").node();
    EXPECT_STREQ(b1.attribute("table:formula").value(), "of:=[.A1]*21");
    // LibreOffice keeps A1's style on the cell or as its column's default cell style.
    std::string style = a1.attribute("table:style-name").value();
    if (style.empty()) {
        style = notes.child("table:table-column").attribute("table:default-cell-style-name").value();
    }
    ASSERT_FALSE(style.empty());
    // The style is found by following the cell's own reference, not by the name ce1 from the
    // source, so the test holds even if the conversion picks another name.
    const auto bold =
        content.select_node(("//style:style[@style:name='" + style + "']/style:text-properties").c_str())
            .node();
    EXPECT_STREQ(bold.attribute("fo:font-weight").value(), "bold");
    EXPECT_STREQ(bold.attribute("fo:color").value(), "#ff0000");

    // A peer still reads the rewritten workbook and computes the formula.
    ssconvert_sheets(path, out_);
    EXPECT_EQ(read_text(out_ / "gnumeric.notes.csv"), "2,42\n");
    // The source had "old" in this cell, so the new text shows that gnumeric reads the replaced
    // sheet and no leftover of the earlier one.
    EXPECT_EQ(read_text(out_ / "gnumeric.cuelist.csv"), "Track\n");
}

} // namespace
} // namespace qm::sheets
