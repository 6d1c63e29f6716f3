// Import Project and Export Project through scripted dialogs, on temporary files, each run to its end:
// the file work on the runner's thread, the rest on the test's.
#include "project/project_transfer.hpp"

#include "messages/testing/recording_sender.hpp"
#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "project_test_support.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/log_capture.hpp"
#include "support/queued_poster.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <mutex>
#include <shared_mutex>

namespace qm::project {
namespace {

using namespace test;
using qm::test::LogCapture;
using qm::test::ScriptedFileDialogs;
using qm::testing::RecordingSender;

// Time stands still unless a test changes `at`. Two imports therefore fall into the same second,
// and a test can work out the backup's file name itself.
class FixedClock final : public WallClock
{
  public:
    std::chrono::system_clock::time_point now() const override { return at; }
    std::chrono::system_clock::time_point at = std::chrono::system_clock::from_time_t(1'700'000'000);
};

// What a finished import posts to the controller: two commands for each of six decks, then one for
// each of two windows, 6 * 2 + 2 = 14. The tests compare whole lists, so the order counts too.
std::vector<AppCommand> fourteen_refreshes()
{
    std::vector<AppCommand> posts;
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        posts.emplace_back(app_command::RefreshDeckCues{deck});
        posts.emplace_back(app_command::ReloadDeck{deck});
    }
    posts.emplace_back(app_command::RefreshCueListWindow{});
    posts.emplace_back(app_command::RefreshSetlistWindow{});
    return posts;
}

// Holds a small current project in memory and a folder for its workbook. Tests queue dialog
// answers, run an import or export to its end, and then look at the lists, the files, the log and
// the commands recorded by the two senders.
class ProjectTransfer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        config_ = dir_.path() / "config";
        std::filesystem::create_directories(config_);
        context_->cue_list = std::make_shared<SharedCueList>();
        context_->setlist = std::make_shared<SharedSetlist>();
        context_->metadata = std::make_shared<ProjectMetadata>("Current");
        context_->scripts = scripts_;
        context_->controller = controller_;
        context_->frame_rate = [this] { return frame_rate(); };
        context_->workbook = config_ / "project.ods";
        context_->config_dir = config_;
        // The context keeps a plain pointer to the clock. clock_ is declared before context_, so
        // it is destroyed after it.
        context_->clock = &clock_;
        context_->dialogs = dialogs_;
        // Known starting contents, so that a test can tell "kept", "replaced" and "emptied" apart.
        context_->cue_list->manager.add_cue("Current track", 1, 0);
        context_->setlist->manager.add_track("Current entry", 0);
    }

    // Called once per task, between the cue list and the setlist step.
    virtual double frame_rate()
    {
        // The hook is empty in most tests, and calling an empty std::function throws.
        if (between_lists_) {
            between_lists_();
        }
        return 25.0;
    }

    // Gives the project a workbook on disk, which import backs up if it exists. The scripts sheet
    // is added to the file just written, so the order of the two writes matters. The contents in
    // memory are not touched.
    void write_current_project(bool with_scripts)
    {
        write_sheets(context_->workbook, {make_sheet("cuelist", {{0, 0, text("Track")}})});
        if (with_scripts) {
            ASSERT_TRUE(scripting::write_scripts_sheet(context_->workbook, {{3, "print('current')"}}));
        }
    }

    // Builds a workbook that differs from the current project in each part: cue "New" with id 8,
    // one setlist entry, a name, and a script for cue 8. At 25 frames the entry's 00:00:01:05 is 1
    // + 5 / 25 = 1.2 s.
    std::filesystem::path exported_project(const std::string& name)
    {
        const auto path = dir_.path() / name;
        write_sheets(
            path,
            {make_sheet("cuelist",
                        {{0, 0, text("Track")}, {1, 0, text("New")}, {1, 1, number(2)}, {1, 5, number(8)}}),
             make_sheet("setlist",
                        {{0, 0, text("Track")}, {1, 0, text("New entry")}, {1, 1, text("00:00:01:05")}}),
             make_sheet("meta", {{1, 0, text("project_name")}, {1, 1, text("Imported")}})});
        // EXPECT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(scripting::write_scripts_sheet(path, {{8, "print('imported')"}}));
        return path;
    }

    std::vector<std::filesystem::path> backups() const
    {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        // With the error code, a missing backups folder gives an empty range instead of an
        // exception, so "no backup" reads as an empty list.
        for (const auto& entry : std::filesystem::directory_iterator(config_ / "backups", error)) {
            found.push_back(entry.path());
        }
        return found;
    }

    void import_project()
    {
        import_project_file(context_, files_);
        // The runner works on its own thread and posts the rest to loop_. Running the loop until
        // the runner is idle carries out those posted steps on the test's thread, so the lists can
        // be checked right after.
        EXPECT_TRUE(loop_.run_until([&] { return !files_->busy(); }));
    }
    void export_project()
    {
        export_project_file(context_, files_);
        EXPECT_TRUE(loop_.run_until([&] { return !files_->busy(); }));
    }

    std::vector<std::string> cue_titles() const { return context_->cue_list->manager.track_order(); }
    std::vector<std::string> setlist_titles() const { return context_->setlist->manager.titles(); }

    TempDir dir_;
    std::filesystem::path config_;
    FixedClock clock_;
    std::function<void()> between_lists_;
    std::shared_ptr<ScriptedFileDialogs> dialogs_ = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<RecordingSender<ScriptCommand>> scripts_ =
        std::make_shared<RecordingSender<ScriptCommand>>();
    std::shared_ptr<RecordingSender<AppCommand>> controller_ =
        std::make_shared<RecordingSender<AppCommand>>();
    std::shared_ptr<ProjectTaskContext> context_ = std::make_shared<ProjectTaskContext>();
    qm::test::QueuedPoster loop_;
    // Declared after loop_, whose poster it holds, so the runner is destroyed before the loop.
    std::shared_ptr<FileTaskRunner> files_ = std::make_shared<FileTaskRunner>(loop_.poster());
    LogCapture log_{{log::logger()}};
};

TEST_F(ProjectTransfer, ImportAsksForOneOdsFileInTheDocumentsFolder)
{
    // No answer is queued, so the dialog counts as cancelled; its request is recorded all the
    // same.
    import_project();
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, "open");
    EXPECT_EQ(dialogs_->shown[0].request,
              (FileDialogRequest{{{"ODS files", {"ods"}}}, "/home/u/Documents", ""}));
}

TEST_F(ProjectTransfer, CancelledImportChangesNothingAndMakesNoBackup)
{
    // A workbook that could be backed up has to exist, or the check for no backups would prove
    // nothing.
    write_current_project(false);
    import_project();
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"Current track"}));
    EXPECT_EQ(read_shared_string(*context_->metadata), "Current");
    EXPECT_TRUE(scripts_->posted().empty());
    EXPECT_TRUE(controller_->posted().empty());
}

TEST_F(ProjectTransfer, ImportReplacesEverythingAfterOneBackupPerSecond)
{
    write_current_project(true);
    const auto chosen = exported_project("show.ods");
    // Each dialog takes one answer, so the same file is queued once for each import.
    dialogs_->answers = {chosen, chosen};
    import_project();
    import_project(); // the same second: the copy is made again over the first

    const auto copy = config_ / "backups" / backup_file_name(clock_.at);
    EXPECT_EQ(backups(), (std::vector<std::filesystem::path>{copy}));
    // The copy is made and logged twice, yet one file remains, because both copies get the same
    // name.
    EXPECT_EQ(log_.count("info Backed up previous project file to " + copy.string()), 2u);
    EXPECT_EQ(log_.lines().size(), 2u);
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"New"}));
    EXPECT_EQ(setlist_titles(), (std::vector<std::string>{"New entry"}));
    EXPECT_DOUBLE_EQ(context_->setlist->manager.offsets().at(0), 1.2);
    EXPECT_EQ(read_shared_string(*context_->metadata), "Imported");
    // Only the scripts sheet is written into project.ods at once; the other sheets wait for the saves.
    EXPECT_EQ(*scripting::read_scripts_sheet(context_->workbook),
              (scripting::ScriptMap{{8, "print('imported')"}}));
    EXPECT_EQ(sheet_names(context_->workbook), (std::vector<std::string>{"cuelist", "scripts"}));
    // Each import posts one LoadAll with the ids of the imported scripts.
    EXPECT_EQ(scripts_->posted(),
              (std::vector<ScriptCommand>{script_command::LoadAll{{8}}, script_command::LoadAll{{8}}}));
    auto twice = fourteen_refreshes();
    const auto once = fourteen_refreshes();
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(controller_->posted(), twice);
    EXPECT_EQ(dialogs_->count("message"), 0u);
}

TEST_F(ProjectTransfer, ImportWithoutAProjectFileMakesNoBackup)
{
    // No project.ods was written here, so there is nothing to copy, and the import goes through
    // without a backup.
    dialogs_->answers = {exported_project("show.ods")};
    import_project();
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(log_.count_containing("Backed up"), 0u);
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"New"}));
}

TEST_F(ProjectTransfer, ImportOfAWorkbookWithoutTheFourSheetsEmptiesTheProjectButKeepsTheScripts)
{
    write_current_project(true);
    const auto chosen = dir_.path() / "other.ods";
    // A readable workbook without the project's sheets is no error. Cue list, setlist and name
    // become empty, and no message is shown.
    write_sheets(chosen, {make_sheet("notes", {{0, 0, text("n")}})});
    dialogs_->answers = {chosen};
    import_project();
    EXPECT_TRUE(cue_titles().empty());
    EXPECT_TRUE(setlist_titles().empty());
    EXPECT_EQ(read_shared_string(*context_->metadata), "");
    EXPECT_EQ(*scripting::read_scripts_sheet(context_->workbook),
              (scripting::ScriptMap{{3, "print('current')"}}));
    // LoadAll is posted with an empty list, even though script 3 stays in the current workbook.
    EXPECT_EQ(scripts_->posted(), (std::vector<ScriptCommand>{script_command::LoadAll{{}}}));
    EXPECT_EQ(controller_->posted(), fourteen_refreshes());
    EXPECT_EQ(dialogs_->count("message"), 0u);
}

TEST_F(ProjectTransfer, ImportOfANonSpreadsheetFailsAtTheCueListAndSaysSo)
{
    write_current_project(true);
    const auto chosen = dir_.path() / "broken.ods";
    write_text(chosen, "not a spreadsheet");
    dialogs_->answers = {chosen};
    import_project();

    // The order of the lines shows the order of the steps: the backup is made before the chosen
    // file is read, the cue list is the first part to fail, and the line for the whole import
    // comes last.
    EXPECT_EQ(
        log_.lines(),
        (std::vector<std::string>{
            "info Backed up previous project file to " +
                (config_ / "backups" / backup_file_name(clock_.at)).string(),
            "error Failed to import cuelist: Failed to open file: not a readable spreadsheet: not a zip "
            "archive (Not a zip archive)",
            "error Failed to import project from " + chosen.string()}));
    ASSERT_EQ(dialogs_->count("message"), 1u);
    EXPECT_EQ(dialogs_->shown.back().title, "Import failed");
    // The message gives only the file's name, while the log has the full path.
    EXPECT_EQ(dialogs_->shown.back().text,
              "Couldn't import broken.ods.\n\nPick a project exported from Quillmarsh Viewer (.ods). Your "
              "previous project was backed up to the backups folder first.");
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"Current track"}));
    // The failure at the cue list stops the import before it changes anything: lists, name and
    // scripts stay as they were, and nothing is posted.
    EXPECT_EQ(setlist_titles(), (std::vector<std::string>{"Current entry"}));
    EXPECT_EQ(read_shared_string(*context_->metadata), "Current");
    EXPECT_EQ(*scripting::read_scripts_sheet(context_->workbook),
              (scripting::ScriptMap{{3, "print('current')"}}));
    EXPECT_EQ(backups().size(), 1u);
    EXPECT_TRUE(scripts_->posted().empty());
    EXPECT_TRUE(controller_->posted().empty());
}

TEST_F(ProjectTransfer, ASetlistFailureKeepsTheImportedCueListAndNamesTheFile)
{
    const auto chosen = exported_project("show.ods");
    // The file turns unreadable after the cue list was read from it.
    between_lists_ = [&] { write_text(chosen, "gone"); };
    dialogs_->answers = {chosen};
    import_project();
    // An import is not all or nothing: the cue list read before the failure stays, while the
    // setlist and the name keep their old values.
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"New"}));
    EXPECT_EQ(setlist_titles(), (std::vector<std::string>{"Current entry"}));
    EXPECT_EQ(read_shared_string(*context_->metadata), "Current");
    EXPECT_EQ(log_.count_starting("error Failed to import setlist: "), 1u);
    EXPECT_EQ(log_.count("error Failed to import project from " + chosen.string()), 1u);
    ASSERT_EQ(dialogs_->count("message"), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(dialogs_->shown.back().text.rfind("Couldn't import show.ods.\n\n", 0), 0u);
    // The refreshes belong to a finished import; none is posted here, although the cue list has
    // changed.
    EXPECT_TRUE(controller_->posted().empty());
}

TEST_F(ProjectTransfer, NothingChangesUntilTheReadProjectIsHandedBackAndNoSecondTaskStarts)
{
    const auto chosen = exported_project("show.ods");
    dialogs_->answers = {chosen, chosen};
    // Started directly and not through import_project(), which would run the loop and finish the
    // task.
    import_project_file(context_, files_);
    // Waits until the worker has posted its result but does not run it. The file is read by then,
    // and the lists must still show the old project.
    ASSERT_TRUE(loop_.wait_for_post());
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"Current track"}));
    EXPECT_EQ(setlist_titles(), (std::vector<std::string>{"Current entry"}));
    EXPECT_EQ(read_shared_string(*context_->metadata), "Current");
    EXPECT_TRUE(controller_->posted().empty());

    // The posted step has not run, so the runner is still busy and turns both tasks down. That
    // happens before a dialog opens: the count stays at 1 and the second answer is left unused.
    import_project_file(context_, files_);
    export_project_file(context_, files_);
    EXPECT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(
        log_.count("warning Not starting to import the project: the previous file task is still running"),
        1u);
    EXPECT_EQ(
        log_.count("warning Not starting to export the project: the previous file task is still running"),
        1u);

    // Running the posted step on this thread applies the whole project and sets the runner free.
    loop_.run_posted();
    EXPECT_FALSE(files_->busy());
    EXPECT_EQ(cue_titles(), (std::vector<std::string>{"New"}));
    EXPECT_EQ(setlist_titles(), (std::vector<std::string>{"New entry"}));
    EXPECT_EQ(read_shared_string(*context_->metadata), "Imported");
    EXPECT_EQ(controller_->posted(), fourteen_refreshes());
}

TEST_F(ProjectTransfer, ExportIntoANewFileWritesTheSheetsInOrder)
{
    // The first export runs without a project.ods and so gives three sheets. The second runs after
    // a workbook with scripts was written and gets a fourth, scripts, at the end.
    dialogs_->answers = {dir_.path() / "plain.ods", dir_.path() / "with-scripts.ods"};
    export_project();
    EXPECT_EQ(dialogs_->shown.at(0).request,
              (FileDialogRequest{{{"ODS files", {"ods"}}}, "/home/u/Documents", "project.ods"}));
    EXPECT_EQ(sheet_names(dir_.path() / "plain.ods"),
              (std::vector<std::string>{"cuelist", "setlist", "meta"}));

    write_current_project(true);
    export_project();
    const auto path = dir_.path() / "with-scripts.ods";
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"cuelist", "setlist", "meta", "scripts"}));
    // The current workbook's cuelist sheet has only a header, so this title shows that the cue
    // list was exported from memory.
    EXPECT_EQ(load_cuelist_sheet(path).track_order(), (std::vector<std::string>{"Current track"}));
    EXPECT_EQ(load_setlist_sheet(path, 25).titles(), (std::vector<std::string>{"Current entry"}));
    EXPECT_EQ(load_project_metadata(path)->project_name(), "Current");
    EXPECT_EQ(*scripting::read_scripts_sheet(path), (scripting::ScriptMap{{3, "print('current')"}}));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ProjectTransfer, ExportKeepsOtherSheetsFirstAndAddsNoExtension)
{
    const auto path = dir_.path() / "show";
    // The empty meta sheet is replaced and moves behind notes, so the project's sheets end up
    // together after the others.
    write_sheets(path, {make_sheet("meta", {}), make_sheet("notes", {{0, 0, text("keep me")}})});
    dialogs_->answers = {path};
    export_project();
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"notes", "cuelist", "setlist", "meta"}));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "show.ods"));
}

TEST_F(ProjectTransfer, ExportIntoANonSpreadsheetLeavesItUntouched)
{
    const auto path = dir_.path() / "notes.ods";
    write_text(path, "my notes");
    dialogs_->answers = {path};
    export_project();
    EXPECT_EQ(read_text(path), "my notes");
    // The first sheet's failure ends the export. There is one line for the cue list and one for
    // the whole export, and none for the setlist or the name.
    ASSERT_EQ(log_.lines().size(), 2u);
    EXPECT_EQ(log_.lines()[0].rfind("error Failed to export cuelist to " + path.string() + ": ", 0), 0u);
    EXPECT_EQ(log_.lines()[1], "error Failed to export project to " + path.string());
}

TEST_F(ProjectTransfer, CancelledExportWritesNothing)
{
    export_project();
    EXPECT_TRUE(log_.lines().empty());
    // SetUp creates the config folder and puts nothing in it, so a file found there would have
    // come from the export.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "config"));
}

TEST(ProjectBackup, TheStampIsLocalTime)
{
    std::tm local = {};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 20;
    local.tm_min = 15;
    local.tm_sec = 2;
    // A negative value lets mktime find out whether daylight saving time applies. It reads the
    // fields as local time, so the name has the same digits in whatever zone the test runs. Months
    // count from 0, which makes 2 March.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(backup_file_name(when), "project-20250314_201502.ods");
}

} // namespace
} // namespace qm::project
