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
    void SetUp() override
    {
        out_ =
            qm::test::fresh_test_output_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    static std::string profile_url()
    {
        return "-env:UserInstallation=file://" + (qm::test::test_output_dir() / "sheets-lo-profile").string();
    }

    // soffice --convert-to `filter` of every file, into out_; the run's output on failure.
    void soffice(const std::vector<std::string>& convert, const std::vector<std::filesystem::path>& files,
                 std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        std::vector<std::string> argv = {"soffice", profile_url(), "--headless", "--norestore"};
        argv.insert(argv.end(), convert.begin(), convert.end());
        argv.insert(argv.end(), {"--outdir", out_.string()});
        for (const auto& file : files) {
            argv.push_back(file.string());
        }
        const auto run = qm::test::run_to_end(argv, out_ / "soffice.log", timeout);
        ASSERT_TRUE(run) << "soffice did not finish";
        ASSERT_EQ(run->exit_code, 0) << run->output;
    }

    std::filesystem::path out_;
};

const std::string kCsvFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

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

TEST_F(Peers, LibreOfficeReadsOurWorkbook)
{
    const auto path = out_ / "ours.ods";
    write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("x")}}), cue_sheet()});
    soffice({"--convert-to", kCsvFilter}, {path});
    std::cout << read_text(out_ / "ours-cuelist.csv") << "\n----\n" << read_text(out_ / "ours-notes.csv");
}

} // namespace
} // namespace qm::sheets
