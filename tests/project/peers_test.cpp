// The project's sheets against LibreOffice (headless): our project.ods reads back as the exact rows
// there, and lists typed into LibreOffice load by the sheets' rules.
#include "project/cue_sheet.hpp"
#include "project/project_transfer.hpp"
#include "project/setlist_sheet.hpp"
#include "project/track_logger.hpp"
#include "scripting/scripts_sheet.hpp"

#include "project_test_support.hpp"
#include "support/child_process.hpp"
#include "support/queued_poster.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <date/tz.h>

namespace qm::project {
namespace {

using namespace test;

// Each test works in its own folder and lets a real soffice process do the converting, so the
// expected text below comes from LibreOffice's reading of the files and not from the project's own
// reader.
class LibreOffice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The folder carries the running test's name, so a converted file found there comes from
        // this test and not from another one that also writes a project.ods or setlist.csv.
        out_ = qm::test::fresh_test_output_dir(
            std::string("project-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // soffice with `convert` arguments on `file`, into out_; one profile for this binary.
    void soffice(const std::vector<std::string>& convert, const std::filesystem::path& file)
    {
        std::vector<std::string> argv = {"soffice",
                                         "-env:UserInstallation=file://" +
                                             (qm::test::test_output_dir() / "project-lo-profile").string(),
                                         "--headless", "--norestore"};
        argv.insert(argv.end(), convert.begin(), convert.end());
        // The input file goes last, after the conversion options. soffice names its output after
        // the input's stem and puts it in out_, even if the input lies in a subfolder.
        argv.insert(argv.end(), {"--outdir", out_.string(), file.string()});
        const auto run = qm::test::run_to_end(argv, out_ / "soffice.log", std::chrono::seconds(120));
        // The first check guards the dereferences of `run` below. ASSERT leaves only the function
        // it stands in, so after a failure here the calling test still goes on to its own checks.
        ASSERT_TRUE(run) << "soffice did not finish";
        ASSERT_EQ(run->exit_code, 0) << run->output;
    }

    std::filesystem::path out_;
};

// Every sheet to <name>-<sheet>.csv, UTF-8, comma-separated, values as shown.
const std::string kCsvFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

TEST_F(LibreOffice, OurProjectWorkbookConvertsToTheExactRows)
{
    const auto path = out_ / "project.ods";
    Setlist setlist;
    setlist.add_track("A", 0);
    // The comma and quotes force CSV quoting in the output. At 25 frames, 61.5 s is 1 min 1 s and
    // 0.5 * 25 = 12.5 frames, which is written as frame 13: 00:01:01:13.
    setlist.add_track("B, \"the\" one", 61.5);
    ASSERT_TRUE(save_setlist_sheet(setlist, path, 25));
    CueList cues;
    cues.add_cue("B, \"the\" one", 12.5, 32);
    cues.add_cue("Ä 東京", 0.1, 0.25);
    // Cues are addressed by track and id. Ids count up from 0 across tracks, so the second cue
    // added has id 1 although it is the first of its track.
    cues.set_cue_label("Ä 東京", 1, "drop");
    cues.set_cue_beat_sync("Ä 東京", 1, true);
    // Saved into the file that already holds the setlist; both sheets have to be there for the two
    // CSV files read below.
    ASSERT_TRUE(save_cuelist_sheet(cues, path));

    soffice({"--convert-to", kCsvFilter}, path);
    EXPECT_EQ(read_text(out_ / "project-setlist.csv"), "Track,Timecode\n"
                                                       "A,00:00:00:00\n"
                                                       "\"B, \"\"the\"\" one\",00:01:01:13\n");
    // A cue without a label gives an empty field, and the beat flag comes out as LibreOffice shows
    // a boolean, TRUE or FALSE.
    EXPECT_EQ(read_text(out_ / "project-cuelist.csv"), "Track,Time,Beatgrid,Label,Beat,Id\n"
                                                       "\"B, \"\"the\"\" one\",12.5,32,,FALSE,0\n"
                                                       "Ä 東京,0.1,0.25,drop,TRUE,1\n");
}

TEST_F(LibreOffice, ListsTypedThereLoadByTheSheetRules)
{
    // LibreOffice names the sheet of a converted CSV after the file.
    const auto cues_csv = out_ / "typed" / "cuelist.csv";
    // LibreOffice turns typed values into typed cells: 1999 becomes a number, 1:30 a time and 50%
    // a percentage. The rows check what the loader makes of such cells where it expects a text or
    // a plain number.
    write_text(cues_csv, "Track,Time,Beatgrid,Label,Beat,Id\n"
                         "1999,1,2,numeric title,TRUE,1\n"
                         "Song,1:30,50%,typed time,TRUE,7\n"
                         "Song,2.5,4,plain,FALSE,3\n");
    soffice({"--infilter=CSV:44,34,76,1,,0,false,true", "--convert-to", "ods"}, cues_csv);
    const CueList cues = load_cuelist_sheet(out_ / "cuelist.ods");
    // The row titled 1999 is dropped, because a number is no title.
    EXPECT_EQ(cues.track_order(), (std::vector<std::string>{"Song"}));
    ASSERT_NE(cues.cues_for_track("Song"), nullptr);
    // The time cell 1:30 is not taken as seconds and leaves the cue at 0, while 50% counts as its
    // value 0.5. The cues stand in time order, 0 before 2.5.
    EXPECT_EQ(*cues.cues_for_track("Song"),
              (std::vector<Cue>{{"typed time", 0, 0.5, 7, true}, {"plain", 2.5, 4, 3, false}}));
    // The next id follows the highest one loaded, 7 + 1 = 8, and not the id 3 of the last row.
    EXPECT_EQ(cues.next_cue_id(), 8u);

    const auto setlist_csv = out_ / "typed" / "setlist.csv";
    write_text(setlist_csv, "Track,Timecode\n"
                            "1999,00:00:01:00\n"
                            "50%,00:00:02:00\n"
                            "Opener,00:01:00:15\n"
                            "Closer,1:30\n");
    soffice({"--infilter=CSV:44,34,76,1,,0,false,true", "--convert-to", "ods"}, setlist_csv);
    // Whatever the load prints is caught and dropped, which keeps it out of the test's output; it
    // is not checked.
    testing::internal::CaptureStdout();
    const Setlist setlist = load_setlist_sheet(out_ / "setlist.ods", 25);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(setlist.titles(), (std::vector<std::string>{"Opener", "Closer"}));
    // 00:01:00:15 is 60 + 15 / 25 = 60.6 s. The time cell 1:30 is no timecode, so Closer stays in
    // the list with offset 0. The rows titled 1999 and 50% are gone, as neither title is a text.
    EXPECT_EQ(setlist.offsets(), (std::vector<double>{60.6, 0.0}));
}

TEST_F(LibreOffice, AnExportedProjectKeepsTheOtherSheetAndReadsThere)
{
    const auto local = out_ / "config" / "project.ods";
    std::filesystem::create_directories(local.parent_path());
    // The local workbook holds nothing but a scripts sheet. Export takes the scripts from this
    // file, and the cue list, setlist and name from the objects in memory.
    ASSERT_TRUE(scripting::write_scripts_sheet(local, {{4, "print(\"go\")"}}));
    const auto chosen = out_ / "show.ods";
    write_sheets(chosen, {make_sheet("notes", {{0, 0, text("keep me")}})});

    auto dialogs = std::make_shared<qm::test::ScriptedFileDialogs>();
    dialogs->answers = {chosen};
    auto context = std::make_shared<ProjectTaskContext>();
    context->cue_list = std::make_shared<SharedCueList>();
    context->setlist = std::make_shared<SharedSetlist>();
    context->metadata = std::make_shared<ProjectMetadata>("Gig Ä");
    context->frame_rate = [] { return 25.0; };
    context->workbook = local;
    context->dialogs = dialogs;
    context->cue_list->manager.add_cue("Song", 1.5, 4);
    context->setlist->manager.add_track("Song", 61.5);
    qm::test::QueuedPoster loop;
    auto files = std::make_shared<FileTaskRunner>(loop.poster());
    export_project_file(context, files);
    // The runner hands its result back through the loop, so the task stays busy until the loop has
    // run what was posted. The chosen file is read only after that.
    ASSERT_TRUE(loop.run_until([&] { return !files->busy(); }));
    // The sheet that was there before stays first, and the project's sheets follow it.
    EXPECT_EQ(sheet_names(chosen),
              (std::vector<std::string>{"notes", "cuelist", "setlist", "meta", "scripts"}));

    soffice({"--convert-to", kCsvFilter}, chosen);
    EXPECT_EQ(read_text(out_ / "show-notes.csv"), "keep me\n");
    EXPECT_EQ(read_text(out_ / "show-cuelist.csv"),
              "Track,Time,Beatgrid,Label,Beat,Id\nSong,1.5,4,,FALSE,0\n");
    EXPECT_EQ(read_text(out_ / "show-setlist.csv"), "Track,Timecode\nSong,00:01:01:13\n");
    EXPECT_EQ(read_text(out_ / "show-meta.csv"), "Key,Value\nproject_name,Gig Ä\n");
    EXPECT_EQ(read_text(out_ / "show-scripts.csv"), "CueId,Script\n4,\"print(\"\"go\"\")\"\n");
}

TEST_F(LibreOffice, TheMigratedWorkbookReadsThere)
{
    const auto config = out_ / "config";
    write_text(config / "cuelist.csv", "Track,Time,Beatgrid,Label,Beat,Id\nSong,2.5,8,drop,true,3\n");
    // The old setlist format has one column per part of the time. The row 0, 1, 2, 15 becomes the
    // single timecode 00:01:02:15, with the frame number carried over as it is.
    write_text(config / "setlist.csv", "Track,Hours,Minutes,Seconds,Frames\nSong,0,1,2,15\n");
    // The cue id is taken from the file name: script_3.lua becomes the row with CueId 3.
    write_text(config / "scripts" / "script_3.lua", "print(3)");
    SharedCueList cues;
    SharedSetlist setlist;
    migrate_legacy_storage(config, cues, setlist);

    soffice({"--convert-to", kCsvFilter}, config / "project.ods");
    EXPECT_EQ(read_text(out_ / "project-cuelist.csv"),
              "Track,Time,Beatgrid,Label,Beat,Id\nSong,2.5,8,drop,TRUE,3\n");
    EXPECT_EQ(read_text(out_ / "project-setlist.csv"), "Track,Timecode\nSong,00:01:02:15\n");
    EXPECT_EQ(read_text(out_ / "project-scripts.csv"), "CueId,Script\n3,print(3)\n");
}

// The setlist's and the track history's CSV exports write formula-looking texts behind an apostrophe:
// LibreOffice, opening them with its default CSV import, keeps them as texts (a text typed the same
// way without the mark becomes a formula there) and the number columns as numbers; our own import gives
// the setlist's titles back as they were.
TEST_F(LibreOffice, FormulaLookingTextsOfOurCsvExportsStayTexts)
{
    // One title for each leading character that could start a formula, one that begins with an
    // apostrophe of its own, and a plain one for comparison.
    const std::vector<std::string> titles = {"=1+2", "@SUM(A1)", "+1", "-2", "'quoted", "plain"};
    Setlist setlist;
    for (const std::string& title : titles) {
        // 3723.48 s is 1 h 2 min 3 s and 0.48 * 25 = 12 frames, so the first number column has to
        // read 1 for each title.
        setlist.add_track(title, 3723.48);
    }
    const auto setlist_csv = out_ / "setlist.csv";
    ASSERT_TRUE(export_setlist_csv(setlist, setlist_csv, 25.0));
    const std::string log_line =
        R"log({"title":"=1+2","artist":"@SUM(A1)","album":"-x","event":"track_changed_deck_1","timestamp":1700000000123})log";
    // The line's timestamp, 1700000000123, lies between the two bounds, so the entry is part of
    // the export.
    const auto history = track_history_csv(log_line + "\n", 0, 1800000000000, *date::locate_zone("UTC"));
    ASSERT_TRUE(history) << history.error();
    const auto history_csv = out_ / "history.csv";
    qm::test::write_text(history_csv, *history);
    const auto control_csv = out_ / "control.csv";
    qm::test::write_text(control_csv, "Track\n=1+2\n");

    // No import filter is given, so LibreOffice opens the CSV with its defaults. The lambda
    // returns a value, which rules out ASSERT; on failure it returns an empty sheet, and the
    // callers' null checks on find then fail.
    const auto sheet_of = [&](const std::filesystem::path& csv) -> sheets::Sheet {
        soffice({"--convert-to", "ods"}, csv);
        auto book =
            sheets::read_workbook_file(std::filesystem::path(out_ / csv.stem()).replace_extension("ods"));
        EXPECT_TRUE(book) << book.error();
        return book && !book->sheets.empty() ? book->sheets.front() : sheets::Sheet{};
    };
    const sheets::Sheet control = sheet_of(control_csv);
    ASSERT_NE(control.find(1, 0), nullptr);
    // The control proves that the other checks mean something: an unmarked =1+2 must turn into the
    // number 3. If it stayed text, the marked titles would pass without any mark.
    EXPECT_EQ(*control.find(1, 0), sheets::Cell::make_float(3))
        << "LibreOffice no longer evaluates formulas in CSV";

    const sheets::Sheet exported = sheet_of(setlist_csv);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Row 0 is the header, so title i stands in row i + 1.
        const auto row = static_cast<std::uint32_t>(i + 1);
        const sheets::Cell* title = exported.find(row, 0);
        ASSERT_NE(title, nullptr) << titles[i];
        EXPECT_EQ(title->kind, sheets::CellKind::kText) << titles[i];
        // Only the end is compared, which holds whether or not LibreOffice keeps the mark as part
        // of the text.
        EXPECT_TRUE(title->text.ends_with(titles[i])) << titles[i] << " shows as " << title->text;
        ASSERT_NE(exported.find(row, 1), nullptr);
        EXPECT_EQ(*exported.find(row, 1), sheets::Cell::make_float(1)) << titles[i];
    }
    const sheets::Sheet tracks = sheet_of(history_csv);
    for (std::uint32_t column = 0; column < 3; ++column) {
        ASSERT_NE(tracks.find(1, column), nullptr) << column;
        EXPECT_EQ(tracks.find(1, column)->kind, sheets::CellKind::kText) << column;
    }
    EXPECT_TRUE(tracks.find(1, 0)->text.ends_with("=1+2"));

    SharedSetlist imported;
    ASSERT_TRUE(import_setlist_file(imported, setlist_csv, 25.0));
    // Import removes only the mark that export added; 'quoted has to keep its own apostrophe.
    EXPECT_EQ(imported.manager.titles(), titles);
}

} // namespace
} // namespace qm::project
