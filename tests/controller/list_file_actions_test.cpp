// The cue list and setlist windows' file actions through scripted dialogs, on temporary files, reached
// through the program's window handlers.
#include "controller/list_file_actions.hpp"
#include "controller/program_handlers.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "sheets/ods.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace qm::controller {
namespace {

using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;

std::vector<std::string> sheet_names(const std::filesystem::path& path)
{
    std::vector<std::string> names;
    if (auto book = sheets::read_workbook_file(path)) {
        for (const auto& sheet : book->sheets) {
            names.push_back(sheet.name);
        }
    }
    return names;
}

class ListFileActions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto context = std::make_shared<project::ProjectTaskContext>();
        context->cue_list = std::make_shared<project::SharedCueList>();
        context->setlist = std::make_shared<project::SharedSetlist>();
        context->metadata = std::make_shared<project::ProjectMetadata>();
        context->controller = controller_;
        context->frame_rate = [] { return 25.0; };
        context->workbook = dir_.path() / "project.ods";
        context->config_dir = dir_.path();
        context->dialogs = dialogs_;
        context->cue_list->manager.add_cue("Old", 1, 0);
        context->setlist->manager.add_track("Old entry", 0);
        project_ = context;
        auto decks = std::make_shared<DeckHandlerContext>();
        decks->windows = &windows_;
        decks->live = std::make_shared<feed::LiveDeckState>();
        handlers_ = std::make_unique<ControllerWindowHandlers>(decks, nullptr, project_);
    }

    windows::WindowHandlers& handlers() { return *handlers_; }

    TempDir dir_;
    test::FakeWindows windows_;
    std::shared_ptr<qm::test::ScriptedFileDialogs> dialogs_ =
        std::make_shared<qm::test::ScriptedFileDialogs>();
    std::shared_ptr<qm::testing::RecordingSender<AppCommand>> controller_ =
        std::make_shared<qm::testing::RecordingSender<AppCommand>>();
    std::shared_ptr<project::ProjectTaskContext> project_;
    std::unique_ptr<ControllerWindowHandlers> handlers_;
    qm::test::LogCapture log_{{log::logger()}};
};

TEST_F(ListFileActions, CancelledDialogsChangeNothing)
{
    handlers().import_cuelist();
    handlers().export_cuelist();
    handlers().import_setlist();
    handlers().export_setlist();
    ASSERT_EQ(dialogs_->shown.size(), 4u);
    const std::vector<project::FileDialogRequest> expected = {
        {{{"Cuelist files", {"csv", "ods"}}, {"CSV files", {"csv"}}, {"ODS spreadsheet", {"ods"}}},
         dir_.path(),
         ""},
        {{{"ODS spreadsheet", {"ods"}}}, dir_.path(), "cuelist.ods"},
        {{{"Setlist files", {"csv", "nml", "ods"}},
          {"CSV files", {"csv"}},
          {"Traktor NML", {"nml"}},
          {"ODS spreadsheet", {"ods"}}},
         dir_.path(),
         ""},
        {{{"ODS spreadsheet", {"ods"}}, {"CSV files", {"csv"}}}, dir_.path(), ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs_->shown[i].request, expected[i]) << i;
    }
    EXPECT_EQ(dialogs_->shown[1].kind, "save");
    EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"Old"}));
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"Old entry"}));
    EXPECT_EQ(windows_.cue_list.fills + windows_.setlist.fills, 0);
    EXPECT_TRUE(controller_->take().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, ImportsReplaceTheListsAndRefreshTheirRows)
{
    write_text(dir_.path() / "cues.csv",
               "Track,Time,Beatgrid,Label,Beat,Id\nNew,1,2,a,true,3\nNew,0.5,1,b,false,4\n");
    write_text(dir_.path() / "set.csv", "Track\nOne\nTwo\n");
    dialogs_->answers = {dir_.path() / "cues.csv", dir_.path() / "set.csv"};
    handlers().import_cuelist();
    handlers().import_setlist();
    EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"New"}));
    EXPECT_EQ(windows_.cue_list.rows.size(), 2u);
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(windows_.setlist.rows.size(), 2u);
    std::vector<AppCommand> refreshes;
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        refreshes.emplace_back(app_command::RefreshDeckCues{deck});
    }
    EXPECT_EQ(controller_->take(), refreshes);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, FailedImportsAreLoggedAndChangeNothing)
{
    write_text(dir_.path() / "list.CSV", "Track\nX\n");
    write_text(dir_.path() / "broken.ods", "not a spreadsheet");
    dialogs_->answers = {dir_.path() / "list.CSV", dir_.path() / "broken.ods"};
    handlers().import_cuelist();
    handlers().import_setlist();
    EXPECT_EQ(log_.count("error Failed to load cuelist from file: Unsupported file extension: CSV"), 1u);
    EXPECT_EQ(log_.count_starting("error Failed to import setlist: "), 1u);
    EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"Old"}));
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"Old entry"}));
    EXPECT_EQ(windows_.cue_list.fills, 0);
    EXPECT_TRUE(controller_->take().empty());
}

TEST_F(ListFileActions, ExportsChooseTheirFileKind)
{
    dialogs_->answers = {dir_.path() / "show", dir_.path() / "show", dir_.path() / "set.Csv"};
    handlers().export_cuelist(); // show.ods
    handlers().export_setlist(); // "show", an ODS workbook
    handlers().export_setlist(); // CSV
    EXPECT_EQ(sheet_names(dir_.path() / "show.ods"), (std::vector<std::string>{"cuelist"}));
    EXPECT_EQ(sheet_names(dir_.path() / "show"), (std::vector<std::string>{"setlist"}));
    EXPECT_EQ(read_text(dir_.path() / "set.Csv"), "Track,Hours,Minutes,Seconds,Frames\nOld entry,0,0,0,0\n");
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, ACueListExportNeverOverwritesANonSpreadsheet)
{
    write_text(dir_.path() / "notes.ods", "mine");
    dialogs_->answers = {dir_.path() / "notes.txt"};
    handlers().export_cuelist();
    EXPECT_EQ(read_text(dir_.path() / "notes.ods"), "mine");
    EXPECT_EQ(log_.count_starting("error Failed to export cuelist to " +
                                  (dir_.path() / "notes.ods").string() + ": "),
              1u);
}

TEST_F(ListFileActions, ClosingSavesIntoTheProjectAndLogsAFailure)
{
    handlers().save_cuelist_on_close();
    handlers().save_setlist_on_close();
    EXPECT_EQ(sheet_names(project_->workbook), (std::vector<std::string>{"cuelist", "setlist"}));
    EXPECT_TRUE(log_.lines().empty());

    std::filesystem::remove(project_->workbook);
    std::filesystem::create_directories(project_->workbook); // cannot be written
    handlers().save_cuelist_on_close();
    handlers().save_setlist_on_close();
    EXPECT_EQ(log_.count_starting("error Failed to save cuelist on close: "), 1u);
    EXPECT_EQ(log_.count_starting("error Failed to save setlist on close: "), 1u);
}

TEST_F(ListFileActions, ClearHistoryEmptiesTheTrackLog)
{
    handlers().clear_track_log(); // no log configured: nothing happens
    EXPECT_TRUE(log_.lines().empty());

    qm::test::LogCapture track_log{{log::logger("track_logger")}};
    project_->track_log = dir_.path() / "track_log.jsonl";
    write_text(project_->track_log, "{}\n");
    handlers().clear_track_log();
    EXPECT_EQ(read_text(project_->track_log), "");
    EXPECT_EQ(track_log.lines(), std::vector<std::string>{"info Cleared track logs"});
}

// Answers on a later turn of the event loop, as the real dialogs do.
class LaterDialogs final : public project::FileDialogs
{
  public:
    void open_file(const project::FileDialogRequest&, project::FileChosen done) override
    {
        QTimer::singleShot(20, [done, answer = answer] { done(answer); });
    }
    void save_file(const project::FileDialogRequest&, project::FileChosen done) override
    {
        done(std::nullopt);
    }
    void message_box(const std::string&, const std::string&, std::function<void()> done) override { done(); }
    std::filesystem::path documents_folder() const override { return "."; }
    std::optional<std::filesystem::path> answer;
};

TEST(WaitForOpenFile, OtherEventsRunWhileTheDialogIsOpen)
{
    (void)qm::test::gui_app();
    LaterDialogs dialogs;
    dialogs.answer = "/tmp/chosen.csv";
    bool other_ran = false;
    QTimer::singleShot(0, [&] { other_ran = true; });
    EXPECT_EQ(wait_for_open_file(dialogs, {}), std::optional<std::filesystem::path>("/tmp/chosen.csv"));
    EXPECT_TRUE(other_ran);
    dialogs.answer.reset();
    EXPECT_EQ(wait_for_open_file(dialogs, {}), std::nullopt);
}

} // namespace
} // namespace qm::controller
