// The scripts sheet against LibreOffice (headless): after a write, its CSV export of every sheet shows the
// other sheets intact and the scripts sheet as the last one.
#include "scripting/scripts_sheet.hpp"

#include "sheets/sheets_support.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace qm::scripting {
namespace {

using qm::test::read_text;
using sheets::Cell;
using sheets::test::make_sheet;

// Every sheet (the last number -1), or only sheet N, to <name>-<sheet>.csv; UTF-8, comma-separated.
std::string csv_filter(int sheet)
{
    // Only the last token varies, and single sheets are counted from 1: the 4 used below means the
    // fourth sheet, not the fifth.
    return "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false," +
           std::to_string(sheet);
}

// The ASSERTs need a void function, and a failed one leaves only this helper: the caller goes on
// and fails again when it reads the CSV files.
void soffice(const std::string& filter, const std::filesystem::path& file, const std::filesystem::path& out)
{
    // The profile folder is the test's own, so the user's LibreOffice settings and a running
    // instance stay out of the conversion.
    const std::vector<std::string> argv = {
        "soffice",
        "-env:UserInstallation=file://" + (qm::test::test_output_dir() / "scripting-lo-profile").string(),
        "--headless",
        "--norestore",
        "--convert-to",
        filter,
        "--outdir",
        out.string(),
        file.string()};
    // The log goes into the output folder, so each conversion with its own folder keeps its own
    // log. An empty result means that the program did not end within 120 seconds.
    const auto run = qm::test::run_to_end(argv, out / "soffice.log", std::chrono::seconds(120));
    ASSERT_TRUE(run) << "soffice did not finish";
    ASSERT_EQ(run->exit_code, 0) << run->output;
}

// Used where the order of rows is not fixed. It splits at every line break, so it suits only
// scripts of one line, and it no longer shows that the header came first.
std::vector<std::string> sorted_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(ScriptsSheetPeers, LibreOfficeSeesTheOtherSheetsIntactAndScriptsLast)
{
    // A fresh folder keeps CSV files of an earlier run from passing for new ones.
    const auto out = qm::test::fresh_test_output_dir("scripting-scripts-sheet");
    const auto path = out / "project.ods";
    // The scripts sheet starts in second place with an old row, so the write has to both move it
    // and drop its content. The order afterwards is meta, setlist, cuelist, scripts.
    sheets::test::write_sheets(
        path, {make_sheet("meta", {{0, 0, Cell::make_text("Name")}, {0, 1, Cell::make_text("Show")}}),
               make_sheet("scripts", {{0, 0, Cell::make_text("CueId")}, {1, 1, Cell::make_text("old")}}),
               make_sheet("setlist", {{0, 0, Cell::make_text("Track")},
                                      {0, 1, Cell::make_text("Timecode")},
                                      {1, 0, Cell::make_text("A, \"the\" one")},
                                      {1, 1, Cell::make_text("00:01:00:00")}}),
               make_sheet("cuelist", {{0, 0, Cell::make_text("Track")},
                                      {1, 0, Cell::make_text("A")},
                                      {1, 1, Cell::make_float(12.5)}})});
    ASSERT_TRUE(write_scripts_sheet(path, {{7, "sendOSC(\"/a\", 1)"}, {4294967295U, "ran = true"}}));

    soffice(csv_filter(-1), path, out);
    EXPECT_EQ(read_text(out / "project-meta.csv"), "Name,Show\n");
    // CSV quotes a field that holds a comma or a quote and doubles the quotes inside; the time
    // code is text and comes out unchanged.
    EXPECT_EQ(read_text(out / "project-setlist.csv"), "Track,Timecode\n\"A, \"\"the\"\" one\",00:01:00:00\n");
    // The header row has one cell but the sheet is two columns wide, hence the comma after Track.
    EXPECT_EQ(read_text(out / "project-cuelist.csv"), "Track,\nA,12.5\n");
    EXPECT_EQ(sorted_lines(read_text(out / "project-scripts.csv")),
              sorted_lines("CueId,Script\n7,\"sendOSC(\"\"/a\"\", 1)\"\n4294967295,ran = true\n"));

    // Asked for the fourth sheet alone, LibreOffice writes the scripts sheet (named after it).
    const auto last = out / "last";
    // A separate folder, because this export has the same file name as the one it is compared
    // with.
    std::filesystem::create_directories(last);
    soffice(csv_filter(4), path, last);
    EXPECT_EQ(read_text(last / "project-scripts.csv"), read_text(out / "project-scripts.csv"));
    // The log names the sheet that was written, so a different fourth sheet would show here.
    EXPECT_NE(read_text(last / "soffice.log").find("Writing sheet scripts"), std::string::npos);
}

} // namespace
} // namespace qm::scripting
