// The cue list and setlist windows' file actions through scripted dialogs, on temporary files, reached
// through the program's window handlers; the file work runs on its own thread and hands back through the
// event loop.
#include "controller/list_file_actions.hpp"
#include "controller/program_handlers.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "sheets/ods.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"
#include "windows/actions/actions_handlers.hpp"
#include "windows/cue_editor/cue_editor_handlers.hpp"
#include "windows/cue_list/cue_list_files.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <stdexcept>
#include <thread>

namespace qm::controller {
namespace {

using windows::export_cuelist_file;
using windows::import_cuelist_dialog;
using windows::save_cuelist_on_close;

using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;
using namespace std::chrono_literals;

// A file whose reader waits until the test feeds it: a named pipe that a thread of its own opens as soon
// as a reader does and writes once `feed` is called. Nothing waits forever: without a reader the
// thread gives up after five seconds, and five seconds after the reader came it writes anyway.
class SlowFile
{
  public:
    // The pipe is made before the thread starts, so the thread can open it from its first try, and
    // a failure here throws while there is no thread to join. The future is taken in the capture
    // on the constructing thread and moved into the writer, since a promise gives out its future
    // once.
    SlowFile(std::filesystem::path path, std::string content) : path_(std::move(path))
    {
        // mkfifo fails when the path already exists, so each SlowFile needs a name not yet used in
        // its directory.
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        // The thread owns its copy of the content but reaches path_ and written_ through this, so
        // the object has to outlive it; the destructor's join sees to that.
        writer_ = std::thread([this, content = std::move(content), fed = fed_.get_future()] {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            int fd = -1;
            // Opening a pipe for writing without blocking fails with ENXIO while nobody has it
            // open for reading. That error alone is retried, up to the deadline; another one
            // leaves the loop at once. A blocking open would wait without limit if the reader
            // never came.
            while ((fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            // No reader came in time or the open failed otherwise: the thread ends and written()
            // stays false.
            if (fd < 0) {
                return;
            }
            ::fcntl(fd, F_SETFL, 0);
            (void)fed.wait_for(5s);
            (void)!::write(fd, content.data(), content.size());
            ::close(fd);
            // Set after the close, so a test that sees true knows the writer has finished with the
            // pipe.
            written_ = true;
        });
    }
    // May take up to five seconds when nothing ever opened the pipe, because the join then waits
    // for the writer's open deadline.
    ~SlowFile()
    {
        // Feeding comes before the join: a writer that has its reader but was never fed would
        // otherwise hold the join for its full five seconds.
        feed();
        writer_.join();
    }
    // The running thread holds this object's address, so it must not be copied; deleting the
    // copies also leaves it without implicit moves.
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The content is in the pipe (fed, or given up waiting for `feed`).
    bool written() const { return written_; }
    // May be called again: setting a promise twice throws, and the destructor feeds once more
    // after a test already has. The guard is a plain bool because the writer thread does not touch
    // it.
    void feed()
    {
        if (!fed_once_) {
            fed_once_ = true;
            fed_.set_value();
        }
    }

  private:
    std::filesystem::path path_;
    std::promise<void> fed_;
    bool fed_once_ = false;
    // Atomic, as the writer thread sets it while the test's thread reads it.
    std::atomic<bool> written_ = false;
    // Has to be joined before it is destroyed: destroying a std::thread that is still joinable
    // terminates the program.
    std::thread writer_;
};

// Turns the event loop until a timer posted now has fired: the UI thread is free.
bool ui_thread_answers()
{
    bool fired = false;
    // Even with a delay of zero the timer fires from the event loop and not inside this call, so
    // fired turns true only if the loop gets to run.
    QTimer::singleShot(0, [&] { fired = true; });
    return qm::test::eventually([&] {
        // The test itself is the UI thread, so timers and handed-back results run only while it
        // turns the loop here.
        QCoreApplication::processEvents();
        return fired;
    });
}

// Gives the names in the workbook's sheet order. A file that does not read as a workbook gives an
// empty list, so a comparison with expected names fails instead of the helper throwing.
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

// Each test gets a fresh temporary directory, one cue track "Old" and one setlist entry "Old
// entry". Tests script the dialogs' answers, press an action, call settle() to let the file work
// hand back, and then check lists, window records, files, sent commands and log.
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
        // Only the path is set; no workbook is written here, so a test can tell from the directory
        // whether an action created one.
        context->workbook = dir_.path() / "project.ods";
        context->config_dir = dir_.path();
        context->dialogs = dialogs_;
        // These starting entries are what the tests look for to show that a refused or cancelled
        // action left the lists alone.
        context->cue_list->manager.add_cue("Old", 1, 0);
        context->setlist->manager.add_track("Old entry", 0);
        project_ = context;
        auto decks = std::make_shared<DeckHandlerContext>();
        decks->windows = &windows_;
        decks->live = std::make_shared<feed::LiveDeckState>();
        handlers_ = std::make_unique<ControllerWindowHandlers>(decks, project_, files_);
        // The fake window keeps each value it is given, so a finished task reads as true, false in
        // its busy record.
        files_->setlist.set_busy_listener([this](bool busy) { windows_.setlist.set_busy(busy); });
        // The cue list window shows its runner's work as its module makes it.
        windows::follow_cue_list([this] { return &windows_.cue_list; }, nullptr, &files_->cue_list, nullptr,
                                 nullptr);
    }

    // The setlist window's file actions on the setlist's runner, whose busy flag the window shows, as
    // its module runs them.
    std::shared_ptr<project::FileTaskRunner> setlist_files() { return {files_, &files_->setlist}; }
    // The pointer from setlist_files() points at the setlist's runner but shares ownership of the
    // whole FileWork, so the runner stays alive for as long as a task holds it.
    void import_setlist() { import_setlist_dialog(&windows_, project_, setlist_files()); }
    void export_setlist() { export_setlist_file(project_, setlist_files()); }

    windows::WindowHandlers& handlers() { return *handlers_; }
    // The cue list window's file actions, as its module runs them.
    std::shared_ptr<project::FileTaskRunner> cue_list_files() { return {files_, &files_->cue_list}; }
    void import_cues()
    {
        import_cuelist_dialog([this] { return &windows_.cue_list; }, project_, cue_list_files());
    }
    // Unlike the imports, the exports are given no window: they read the list and leave the rows
    // as they are.
    void export_cues() { export_cuelist_file(project_, cue_list_files()); }

    // Turns the event loop until no file task is running or waiting to hand back.
    bool settle()
    {
        // The loop is turned before the flags are read, because a task's result, and with it the
        // end of busy, comes back through the event loop; merely sleeping here would never see it
        // finish. Both runners are checked, as some tests have one task on each.
        return qm::test::eventually([&] {
            QCoreApplication::processEvents();
            return !files_->cue_list.busy() && !files_->setlist.busy();
        });
    }

    // Declared first and so destroyed last, after the members that hold paths in it.
    TempDir dir_;
    test::FakeWindows windows_;
    // Answers are used up in the order the dialogs open, and with none scripted a dialog counts as
    // cancelled. Message boxes are recorded in shown as well, under the kind "message".
    std::shared_ptr<qm::test::ScriptedFileDialogs> dialogs_ =
        std::make_shared<qm::test::ScriptedFileDialogs>();
    // Keeps the commands sent to the controller, so a test can check both that the deck refreshes
    // were sent and that nothing else was.
    std::shared_ptr<qm::testing::RecordingSender<AppCommand>> controller_ =
        std::make_shared<qm::testing::RecordingSender<AppCommand>>();
    std::shared_ptr<project::ProjectTaskContext> project_;
    std::shared_ptr<FileWork> files_ = std::make_shared<FileWork>(qt_ui_poster());
    std::unique_ptr<ControllerWindowHandlers> handlers_;
    // Exists before SetUp runs, so a line logged while the fixture is wired up would also break
    // the tests that expect an empty log.
    qm::test::LogCapture log_{{log::logger()}};
};

TEST_F(ListFileActions, CancelledDialogsChangeNothing)
{
    import_cues();
    export_cues();
    import_setlist();
    export_setlist();
    // Checked without turning the event loop: the scripted dialogs record and answer within the
    // call, and a cancelled one starts no file work to wait for.
    ASSERT_EQ(dialogs_->shown.size(), 4u);
    // In the order of the calls above: cue import, cue export, setlist import, setlist export.
    // Each import's first filter joins the kinds that follow it, and only the cue list export
    // proposes a file name.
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
    // Neither an export nor the project workbook was written.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, ImportsReplaceTheListsAndRefreshTheirRows)
{
    write_text(dir_.path() / "cues.csv",
               "Track,Time,Beatgrid,Label,Beat,Id\nNew,1,2,a,true,3\nNew,0.5,1,b,false,4\n");
    write_text(dir_.path() / "set.csv", "Track\nOne\nTwo\n");
    // The order must match the presses below: the first dialog takes the cue file, the second the
    // setlist.
    dialogs_->answers = {dir_.path() / "cues.csv", dir_.path() / "set.csv"};
    import_cues();
    import_setlist();
    ASSERT_TRUE(settle());
    // The track order names a track once: the file's two cues both belong to "New", giving one
    // name here but two rows in the window.
    EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"New"}));
    EXPECT_EQ(windows_.cue_list.rows.size(), 2u);
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(windows_.setlist.rows.size(), 2u);
    std::vector<AppCommand> refreshes;
    // A cue import sends one refresh for each deck from 1 to 6, in that order. The setlist import
    // adds none, so these six are the whole list.
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        refreshes.emplace_back(app_command::RefreshDeckCues{deck});
    }
    EXPECT_EQ(controller_->take(), refreshes);
    EXPECT_TRUE(log_.lines().empty());
    // One box for two imports: the cue import reports its count, while a setlist import that
    // succeeds shows no box.
    ASSERT_EQ(dialogs_->count("message"), 1u);
    EXPECT_EQ(dialogs_->shown.back().title, "Import");
    EXPECT_EQ(dialogs_->shown.back().text, "2 cues imported");
}

// What the operator is told of a cue list import: the count and each record left out with why, or why
// nothing was imported, the list then staying as it was (so the close's save keeps the old cues).
TEST_F(ListFileActions, CueImportsTellTheOperatorWhatCameInAndWhatDidNot)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // Decides the expected box title, and whether the list must still hold the old cue.
        bool imported;
        std::vector<std::string> text_parts; // in the box's text
    };
    const std::vector<Case> cases = {
        {"not a cue list",
         "\x89PNG\r\n\x1a\n\x00\x00binary,data\nmore\n",
         false,
         {"The cue list was not imported and stays as it was.", "No valid cue in the file"}},
        {"a label past what a cell holds",
         "Track,Time,Beatgrid,Label,Beat,Id\nNew,1,0," + std::string((std::size_t{2} << 20), 'x') + ",0,1\n",
         false,
         {"No valid cue in the file", "line 2: a label of 2097152 bytes, longer than the 1048576 a cue list "
                                      "cell holds"}},
        // Last: it replaces the list.
        {"rows left out",
         "Track,Time,Beatgrid,Label,Beat,Id\nNew,1,2,a,true,3\nNew,1\nNew,2,0,\xff,0,5\n",
         true,
         {"1 cue imported", "2 records were left out:", "line 3: found record with 2 fields",
          "line 4, field 4: "}},
    };
    for (const Case& c : cases) {
        write_text(dir_.path() / "cues.csv", c.bytes);
        // Cleared for each case, so the count of boxes and the last one shown belong to this
        // import alone.
        dialogs_->shown.clear();
        dialogs_->answers = {dir_.path() / "cues.csv"};
        import_cues();
        ASSERT_TRUE(settle()) << c.name;
        ASSERT_EQ(dialogs_->count("message"), 1u) << c.name;
        const auto& box = dialogs_->shown.back();
        EXPECT_EQ(box.title, c.imported ? "Import" : "Import failed") << c.name;
        for (const std::string& part : c.text_parts) {
            EXPECT_NE(box.text.find(part), std::string::npos) << c.name << ": " << box.text;
        }
        // Comparing with "Old" holds only because the importing case is the last one; a refused
        // case placed after it would find "New" and a filled window.
        if (!c.imported) {
            EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"Old"})) << c.name;
            EXPECT_EQ(windows_.cue_list.fills, 0) << c.name;
        }
    }
}

// A setlist file the readers refuse: the reader's reason is logged, and the setlist, the window's rows
// and project.ods stay as they were.
TEST_F(ListFileActions, ASetlistFileTheReadersRefuseChangesNothing)
{
    // A sound setlist workbook is written first so that half of it can serve as the damaged file.
    // An .ods is a zip archive with its directory at the end, so the first half lacks it.
    project::Setlist good;
    good.add_track("Kept", 1);
    const auto whole = dir_.path() / "whole.ods";
    ASSERT_TRUE(project::save_setlist_sheet(good, whole, 25));
    const std::string bytes = read_text(whole);
    // Gives the project a real workbook whose bytes can be compared after each refused import.
    ASSERT_TRUE(project::save_setlist_sheet(project_->setlist->manager, project_->workbook, 25));
    const std::string workbook = read_text(project_->workbook);
    struct Case
    {
        const char* name;
        std::string content;
    };
    // The binary content is built with its length of 16, because it starts with a zero byte and a
    // string made from the bare literal would be empty.
    const Case cases[] = {
        {"truncated.ods", bytes.substr(0, bytes.size() / 2)},
        {"binary.csv", std::string("\x00\xff\xfe\x01PK\x03\x04\x80\x81\n\x00\x1b[2J", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is kept across the cases, so each one checks for exactly one more line than
        // before.
        const std::size_t before = log_.count_starting("error Failed to import setlist: ");
        write_text(dir_.path() / c.name, c.content);
        dialogs_->answers = {dir_.path() / c.name};
        import_setlist();
        ASSERT_TRUE(settle());
        const auto lines = log_.lines();
        ASSERT_EQ(log_.count_starting("error Failed to import setlist: "), before + 1);
        // Searched from the newest line back, which finds this case's message and not the previous
        // one. The count asserted above guarantees that there is one to dereference.
        const auto reason = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
            return line.rfind("error Failed to import setlist: ", 0) == 0;
        });
        // Longer than the bare prefix, so the line does carry the reader's reason.
        EXPECT_GT(reason->size(), std::string("error Failed to import setlist: ").size()) << "a reason";
        EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"Old entry"}));
        EXPECT_EQ(windows_.setlist.fills, 0);
        EXPECT_EQ(read_text(project_->workbook), workbook);
    }
}

TEST_F(ListFileActions, FailedImportsAreLoggedAndChangeNothing)
{
    // The cue list import matches the extension by case, so "CSV" is refused although the content
    // is plain text, and the message repeats it as written.
    write_text(dir_.path() / "list.CSV", "Track\nX\n");
    write_text(dir_.path() / "broken.ods", "not a spreadsheet");
    dialogs_->answers = {dir_.path() / "list.CSV", dir_.path() / "broken.ods"};
    import_cues();
    import_setlist();
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_.count("error Failed to load cuelist from file: Unsupported file extension: CSV"), 1u);
    EXPECT_EQ(log_.count_starting("error Failed to import setlist: "), 1u);
    EXPECT_EQ(project_->cue_list->manager.track_order(), (std::vector<std::string>{"Old"}));
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"Old entry"}));
    EXPECT_EQ(windows_.cue_list.fills + windows_.setlist.fills, 0);
    // A failed import ends the busy state too; without the false the window would stay blocked
    // after an error.
    EXPECT_EQ(windows_.cue_list.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(windows_.setlist.busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller_->take().empty());
}

TEST_F(ListFileActions, ExportsChooseTheirFileKind)
{
    // The same chosen name gives two files: the cue list export adds .ods, the setlist export
    // keeps "show" as it is. The setlist export ignores case in the extension, so "set.Csv" is
    // written as CSV.
    dialogs_->answers = {dir_.path() / "show", dir_.path() / "show", dir_.path() / "set.Csv"};
    export_cues();    // show.ods
    export_setlist(); // "show", an ODS workbook
    ASSERT_TRUE(settle());
    // The setlist's runner was let finish first, as this is its second export; the two before
    // could overlap because they use different runners.
    export_setlist(); // CSV
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet_names(dir_.path() / "show.ods"), (std::vector<std::string>{"cuelist"}));
    EXPECT_EQ(sheet_names(dir_.path() / "show"), (std::vector<std::string>{"setlist"}));
    EXPECT_EQ(read_text(dir_.path() / "set.Csv"), "Track,Hours,Minutes,Seconds,Frames\nOld entry,0,0,0,0\n");
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, ACueListExportNeverOverwritesANonSpreadsheet)
{
    write_text(dir_.path() / "notes.ods", "mine");
    // The chosen notes.txt becomes notes.ods, which exists and is no spreadsheet, so the export
    // fails and the logged path is the changed name.
    dialogs_->answers = {dir_.path() / "notes.txt"};
    export_cues();
    ASSERT_TRUE(settle());
    EXPECT_EQ(read_text(dir_.path() / "notes.ods"), "mine");
    EXPECT_EQ(log_.count_starting("error Failed to export cuelist to " +
                                  (dir_.path() / "notes.ods").string() + ": "),
              1u);
}

// While the file is still being read the UI thread answers, the list is as it was, the window shows
// that it is busy and another press shows no dialog; the read list arrives through the event loop.
TEST_F(ListFileActions, AnImportReadsOffTheUiThreadAndOnlyItsResultChangesTheList)
{
    struct Case
    {
        const char* name;
        const char* content;
        std::function<void()> press;
        std::function<std::vector<std::string>()> titles;
        // References into the fake windows, so each check reads the current record; copies would
        // stay as they were when the table was built.
        const std::vector<bool>& busy;
        const int& fills;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"cues.csv",
         "Track,Time,Beatgrid,Label,Beat,Id\nNew,1,2,a,true,3\n",
         [&] { import_cues(); },
         [&] { return project_->cue_list->manager.track_order(); },
         windows_.cue_list.busy,
         windows_.cue_list.fills,
         {"Old"},
         {"New"}},
        {"set.csv",
         "Track\nOne\nTwo\n",
         [&] { import_setlist(); },
         [&] { return project_->setlist->manager.titles(); },
         windows_.setlist.busy,
         windows_.setlist.fills,
         {"Old entry"},
         {"One", "Two"}},
    };
    // Counts over both cases because the log is not cleared: one warning is expected after the cue
    // case, two after the setlist case.
    std::size_t refusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case. Its destructor feeds and joins the writer, also when an ASSERT
        // leaves the test early.
        SlowFile file(dir_.path() / c.name, c.content);
        dialogs_->answers = {file.path()};
        const std::size_t dialogs_before = dialogs_->shown.size();
        c.press();
        // A handler that read the file itself would be stuck on the pipe until the writer's five
        // seconds ran out, and would come back with written() already true.
        EXPECT_FALSE(file.written()); // the handler did not wait for the read
        EXPECT_TRUE(ui_thread_answers());
        EXPECT_EQ(c.titles(), c.before);
        EXPECT_EQ(c.busy, std::vector<bool>{true});
        EXPECT_EQ(c.fills, 0);
        // Pressed again while the read is held: no second dialog opens, just a warning in the log.
        c.press();
        EXPECT_EQ(dialogs_->shown.size(), dialogs_before + 1);
        EXPECT_EQ(log_.count_starting("warning Not starting to import the "), ++refusals);

        file.feed();
        ASSERT_TRUE(settle());
        EXPECT_EQ(c.titles(), c.after);
        // The refused second press left no trace in the busy record.
        EXPECT_EQ(c.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(c.fills, 1);
    }
    std::vector<AppCommand> refreshes;
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        refreshes.emplace_back(app_command::RefreshDeckCues{deck});
    }
    EXPECT_EQ(controller_->take(), refreshes);
}

// The file is written from the list as it was when the name was chosen, after the handler has returned.
TEST_F(ListFileActions, AnExportWritesOffTheUiThreadWhatTheListHeldWhenTheFileWasChosen)
{
    std::promise<void> open;
    // Shared, so that both runners can wait for the one promise and a single set_value lets them
    // go together. The wait is bounded, so a test that fails before the release does not hang the
    // runners.
    std::shared_future<void> opened = open.get_future().share();
    files_->cue_list.set_hold([opened] { (void)opened.wait_for(5s); });
    files_->setlist.set_hold([opened] { (void)opened.wait_for(5s); });
    dialogs_->answers = {dir_.path() / "cues.ods", dir_.path() / "set.csv"};
    export_cues();
    export_setlist();
    EXPECT_TRUE(ui_thread_answers());
    // Changed after the names were chosen and while both exports are held. If the lists were read
    // only at the write, "Later" and "Later entry" would turn up in the files below.
    project_->cue_list->manager.add_cue("Later", 2, 0);
    project_->setlist->manager.add_track("Later entry", 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cues.ods"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "set.csv"));
    EXPECT_EQ(windows_.cue_list.busy, std::vector<bool>{true});
    EXPECT_EQ(windows_.setlist.busy, std::vector<bool>{true});

    open.set_value();
    ASSERT_TRUE(settle());
    EXPECT_EQ(project::load_cuelist_sheet(dir_.path() / "cues.ods").track_order(),
              std::vector<std::string>{"Old"});
    EXPECT_EQ(read_text(dir_.path() / "set.csv"), "Track,Hours,Minutes,Seconds,Frames\nOld entry,0,0,0,0\n");
    EXPECT_EQ(windows_.cue_list.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(windows_.setlist.busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ListFileActions, ClosingSavesIntoTheProjectAndLogsAFailure)
{
    EXPECT_TRUE(save_cuelist_on_close(*project_, &files_->cue_list));
    // Both saves write the same workbook, and the setlist's runs within its call instead of on a
    // runner, so the cue list's save has to be finished before it starts.
    ASSERT_TRUE(settle());
    save_setlist_on_close(*project_);
    EXPECT_EQ(sheet_names(project_->workbook), (std::vector<std::string>{"cuelist", "setlist"}));
    EXPECT_TRUE(log_.lines().empty());

    // A directory takes the workbook's place, so writing there must fail. The file goes first,
    // since no directory can be made over it.
    std::filesystem::remove(project_->workbook);
    std::filesystem::create_directories(project_->workbook); // cannot be written
    // True says that the save was started, not that it succeeded; the failure shows in the log
    // alone.
    EXPECT_TRUE(save_cuelist_on_close(*project_, &files_->cue_list));
    ASSERT_TRUE(settle());
    save_setlist_on_close(*project_);
    EXPECT_EQ(
        log_.count_starting("error Failed to save cuelist on close to " + project_->workbook.string() + ": "),
        1u);
    EXPECT_EQ(
        log_.count_starting("error Failed to save setlist on close to " + project_->workbook.string() + ": "),
        1u);
    // The entries stay for the next close.
    EXPECT_EQ(project_->setlist->manager.titles(), (std::vector<std::string>{"Old entry"}));
}

// The close's save leaves the UI thread at once with the list as it was at the close; behind a running
// export it waits for it and then writes; the cue editor's close saves the same way.
TEST_F(ListFileActions, TheCloseSaveRunsOnTheFileRunnerWithTheListAsItWasClosed)
{
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    files_->cue_list.set_hold([opened] { (void)opened.wait_for(5s); });
    dialogs_->answers = {dir_.path() / "cues.ods"};
    export_cues();
    ASSERT_TRUE(files_->cue_list.busy());
    // Three states of the list are told apart: the export took "Old", the close save takes "Old"
    // and "Closed", and "After the close" belongs to neither file.
    project_->cue_list->manager.add_cue("Closed", 2, 0);
    EXPECT_TRUE(save_cuelist_on_close(*project_, &files_->cue_list));
    project_->cue_list->manager.add_cue("After the close", 3, 0);
    EXPECT_TRUE(ui_thread_answers());
    EXPECT_FALSE(std::filesystem::exists(project_->workbook));

    open.set_value();
    // settle() would not do here: the busy flag drops between the export and the save queued
    // behind it, and a check in that gap would stop too early. Waiting for the workbook as well
    // makes sure that the second task ran.
    ASSERT_TRUE(qm::test::eventually([&] {
        QCoreApplication::processEvents();
        return std::filesystem::exists(project_->workbook) && !files_->cue_list.busy();
    }));
    EXPECT_EQ(project::load_cuelist_sheet(dir_.path() / "cues.ods").track_order(),
              std::vector<std::string>{"Old"});
    EXPECT_EQ(project::load_cuelist_sheet(project_->workbook).track_order(),
              (std::vector<std::string>{"Old", "Closed"}));
    // Two separate runs, export then close save, each with its own start and end.
    EXPECT_EQ(windows_.cue_list.busy, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(log_.lines().empty());

    // The cue editor's close: the same runner.
    auto editor = std::make_shared<windows::CueEditorContext>();
    // The same shared list as the project's, so this save also holds the cue added after the first
    // close, but it goes to a workbook of its own.
    editor->cue_list = project_->cue_list;
    editor->workbook = dir_.path() / "editor.ods";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    files_->cue_list.set_hold([released] { (void)released.wait_for(5s); });
    windows::save_cuelist_on_editor_close(*editor, &files_->cue_list);
    EXPECT_TRUE(files_->cue_list.busy());
    EXPECT_FALSE(std::filesystem::exists(editor->workbook));
    release.set_value();
    ASSERT_TRUE(settle());
    EXPECT_EQ(project::load_cuelist_sheet(editor->workbook).track_order(),
              (std::vector<std::string>{"Old", "Closed", "After the close"}));

    // Once the runner has stopped (the program ends) nothing starts: the shutdown saves write the list.
    files_->stop(1s);
    EXPECT_FALSE(save_cuelist_on_close(*project_, &files_->cue_list));
}

TEST_F(ListFileActions, ClearHistoryEmptiesTheTrackLog)
{
    windows::clear_track_history(*project_); // no log configured: nothing happens
    EXPECT_TRUE(log_.lines().empty());

    // The message goes to a logger of its own, so it needs a second capture beside log_.
    qm::test::LogCapture track_log{{log::logger("track_logger")}};
    project_->track_log = dir_.path() / "track_log.jsonl";
    write_text(project_->track_log, "{}\n");
    windows::clear_track_history(*project_);
    EXPECT_EQ(read_text(project_->track_log), "");
    EXPECT_EQ(track_log.lines(), std::vector<std::string>{"info Cleared track logs"});
}

// Answers on a later turn of the event loop, as the real dialogs do.
class LaterDialogs final : public project::FileDialogs
{
  public:
    void open_file(const project::FileDialogRequest&, project::FileChosen done) override
    {
        // The answer is copied as the dialog opens, so changing the member later does not affect a
        // pending one. The call returns before done runs, and the caller must turn the event loop
        // to get its answer.
        QTimer::singleShot(20, [done, answer = answer] { done(answer); });
    }
    void save_file(const project::FileDialogRequest&, project::FileChosen done) override
    {
        done(std::nullopt);
    }
    void message_box(const std::string&, const std::string&, std::function<void()> done) override { done(); }
    std::filesystem::path documents_folder() const override { return "."; }
    // Empty stands for a cancelled dialog.
    std::optional<std::filesystem::path> answer;
};

TEST(WaitForOpenFile, OtherEventsRunWhileTheDialogIsOpen)
{
    (void)qm::test::gui_app();
    LaterDialogs dialogs;
    dialogs.answer = "/tmp/chosen.csv";
    bool other_ran = false;
    // Due before the dialog's 20 ms are over, but it can fire only if waiting for the dialog keeps
    // the event loop turning.
    QTimer::singleShot(0, [&] { other_ran = true; });
    EXPECT_EQ(wait_for_open_file(dialogs, {}), std::optional<std::filesystem::path>("/tmp/chosen.csv"));
    EXPECT_TRUE(other_ran);
    // A cancelled dialog has to end the wait as well, with no path.
    dialogs.answer.reset();
    EXPECT_EQ(wait_for_open_file(dialogs, {}), std::nullopt);
}

} // namespace
} // namespace qm::controller
