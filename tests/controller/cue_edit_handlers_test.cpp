// The cue list window's edits on a real cue list: what each one changes, what it posts and in which
// order, and what a bad or unchanged text leaves alone; and a recorded cue brought into sight.
#include "windows/cue_list/cue_list_edits.hpp"

#include "controller/mediator_handlers.hpp"
#include "controller_fakes.hpp"
#include "messages/app_command.hpp"
#include "messages/script_command.hpp"
#include "project/list_files.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace qm::controller {
namespace {

using windows::cue_list_clear;
using windows::cue_list_delete_cue;
using windows::cue_list_rename_cue;
using windows::cue_list_set_beat_sync;
using windows::cue_list_set_cue_beat;
using windows::cue_list_set_cue_time_text;

// Writes each post of either queue into one record, so their order shows.
template <typename Command> class SharedRecorder final : public CommandSender<Command>
{
  public:
    SharedRecorder(std::vector<std::string>& record, std::function<std::string(const Command&)> describe)
        : record_(record), describe_(std::move(describe))
    {
    }
    std::optional<Command> post(Command command) override
    {
        record_.push_back(describe_(command));
        return std::nullopt;
    }

  private:
    std::vector<std::string>& record_;
    std::function<std::string(const Command&)> describe_;
};

std::string describe_app(const AppCommand& command)
{
    if (const auto* refresh = std::get_if<app_command::RefreshDeckCues>(&command)) {
        return "refresh " + std::to_string(refresh->deck);
    }
    return "other app command";
}

std::string describe_script(const ScriptCommand& command)
{
    if (const auto* one = std::get_if<script_command::DeleteCueScript>(&command)) {
        return "delete script " + std::to_string(one->cue_id);
    }
    if (const auto* many = std::get_if<script_command::DeleteCueScripts>(&command)) {
        std::string text = "delete scripts";
        for (const std::uint32_t id : many->cue_ids) {
            text += " " + std::to_string(id);
        }
        return text;
    }
    return "other script command";
}

const std::vector<std::string> kRefreshAll{"refresh 1", "refresh 2", "refresh 3",
                                           "refresh 4", "refresh 5", "refresh 6"};

class CueEdits : public ::testing::Test
{
  protected:
    CueEdits()
    {
        context_.cue_list = std::make_shared<project::SharedCueList>();
        context_.controller = std::make_shared<SharedRecorder<AppCommand>>(posts_, describe_app);
        context_.scripts = std::make_shared<SharedRecorder<ScriptCommand>>(posts_, describe_script);
        context_.frame_rate = [] { return 25.0; };
        project::CueList& list = cues();
        list.add_cue("Intro", 10.0, 20.0); // id 0
        list.add_cue("Intro", 30.0, 60.0); // id 1
        list.add_cue("Finale", 5.0, 10.0); // id 2
    }

    project::CueList& cues() { return context_.cue_list->manager; }
    const project::Cue& cue(const std::string& track, std::uint32_t id)
    {
        for (const project::Cue& c : *cues().cues_for_track(track)) {
            if (c.id == id) {
                return c;
            }
        }
        throw std::runtime_error("no such cue");
    }
    std::vector<std::uint32_t> ids(const std::string& track)
    {
        std::vector<std::uint32_t> out;
        for (const project::Cue& c : *cues().cues_for_track(track)) {
            out.push_back(c.id);
        }
        return out;
    }

    project::ProjectTaskContext context_;
    std::vector<std::string> posts_;
    qm::test::LogCapture log_{{spdlog::default_logger()}};
};

TEST_F(CueEdits, LabelEditsRefreshEveryDeckWhateverTheyPlay)
{
    cue_list_rename_cue(context_, "Finale", 2, "Confetti");
    EXPECT_EQ(cue("Finale", 2).label, "Confetti");
    EXPECT_EQ(posts_, kRefreshAll);

    // A track or id not in the list changes nothing (the refreshes still go out).
    posts_.clear();
    cue_list_rename_cue(context_, "Finale", 9, "Lost");
    cue_list_rename_cue(context_, "Nowhere", 2, "Lost");
    EXPECT_EQ(cue("Finale", 2).label, "Confetti");
}

TEST_F(CueEdits, TimeTexts)
{
    struct Case
    {
        const char* text;
        double time;                      // the cue's time afterwards
        std::vector<std::uint32_t> order; // Intro's ids afterwards
        bool refreshes;
        const char* logged; // "" for nothing
    };
    const Case cases[] = {
        // One minute at 25 fps moves the first cue behind the second: the track re-sorts.
        {"00:01:00:00", 60.0, {1, 0}, true, ""},
        // Three fields are no timecode: the cue stays, nothing is posted.
        {"00:01:00", 10.0, {0, 1}, false, "Failed to convert timecode to position for track Intro cue 0"},
        {"", 10.0, {0, 1}, false, "Failed to convert timecode to position for track Intro cue 0"},
        // The cue's own text, as a focus passing through commits it: no change, no re-quantising.
        {"00:00:10:00", 10.0, {0, 1}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cues().set_cue_time("Intro", 0, 10.0);
        posts_.clear();
        const std::size_t errors = log_.count_starting("error ");
        cue_list_set_cue_time_text(context_, "Intro", 0, c.text);
        EXPECT_DOUBLE_EQ(cue("Intro", 0).time, c.time);
        EXPECT_EQ(ids("Intro"), c.order);
        EXPECT_EQ(posts_, c.refreshes ? kRefreshAll : std::vector<std::string>{});
        if (*c.logged != '\0') {
            EXPECT_EQ(log_.lines().back(), std::string("error ") + c.logged);
        }
        EXPECT_EQ(log_.count_starting("error "), errors + (*c.logged != '\0' ? 1 : 0));
    }
    // The beat is not recomputed from a new time.
    EXPECT_DOUBLE_EQ(cue("Intro", 0).beatgrid, 20.0);
}

TEST_F(CueEdits, BeatTexts)
{
    struct Case
    {
        const char* text;
        double beat; // afterwards, from 20
        bool error;
    };
    const Case cases[] = {
        {"1e2", 100.0, false}, {"-3.5", -3.5, false},  {"+7", 7.0, false},  {"abc", 20.0, true},
        {"", 20.0, true},      {"inf", 20.0, true},    {"NaN", 20.0, true}, {" 12", 20.0, true},
        {"12 ", 20.0, true},   {"20.00", 20.0, false}, // the cue's own text: nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cues().set_cue_beatgrid("Intro", 0, 20.0);
        const std::size_t errors = log_.count_starting("error Failed to read beat position");
        cue_list_set_cue_beat(context_, "Intro", 0, c.text);
        EXPECT_DOUBLE_EQ(cue("Intro", 0).beatgrid, c.beat);
        EXPECT_EQ(log_.count_starting("error Failed to read beat position"), errors + (c.error ? 1 : 0));
    }
    EXPECT_TRUE(posts_.empty());
}

TEST_F(CueEdits, BeatSyncPostsNothing)
{
    cue_list_set_beat_sync(context_, "Intro", 1, true);
    EXPECT_TRUE(cue("Intro", 1).beat_sync);
    cue_list_set_beat_sync(context_, "Intro", 1, false);
    EXPECT_FALSE(cue("Intro", 1).beat_sync);
    EXPECT_TRUE(posts_.empty());
}

TEST_F(CueEdits, DeleteDropsTheScriptFirstThenRebuildsTheRows)
{
    test::FakeCueList window;
    cue_list_delete_cue(context_, &window, "Intro", 0);
    std::vector<std::string> expected{"delete script 0"};
    expected.insert(expected.end(), kRefreshAll.begin(), kRefreshAll.end());
    EXPECT_EQ(posts_, expected);
    EXPECT_EQ(ids("Intro"), std::vector<std::uint32_t>{1});
    ASSERT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(window.rows[0].track, "Intro");
    EXPECT_EQ(window.rows[0].id, 1);
    EXPECT_EQ(window.rows[1].track, "Finale");

    // Without the window the cue still goes, but nothing is rebuilt or refreshed.
    posts_.clear();
    cue_list_delete_cue(context_, nullptr, "Finale", 2);
    EXPECT_EQ(posts_, std::vector<std::string>{"delete script 2"});
    EXPECT_TRUE(cues().cues_for_track("Finale")->empty());
}

// Ids a file repeats: deleting one of two cues with one id keeps the script the other still uses; the
// last of them takes it along.
TEST_F(CueEdits, DeleteKeepsTheScriptOfAnIdAnotherCueStillHas)
{
    cues().set_cues("Encore", {{"a", 1.0, 0.0, 9, false}, {"b", 2.0, 0.0, 9, false}});
    const std::uint64_t second = (*cues().cues_for_track("Encore"))[1].key;
    test::FakeCueList window;
    cue_list_delete_cue(context_, &window, "Encore", 9, second);
    EXPECT_EQ(posts_, kRefreshAll);
    ASSERT_EQ(cues().cues_for_track("Encore")->size(), 1u);
    EXPECT_EQ(cues().cues_for_track("Encore")->front().label, "a");
    posts_.clear();
    cue_list_delete_cue(context_, &window, "Encore", 9);
    std::vector<std::string> expected{"delete script 9"};
    expected.insert(expected.end(), kRefreshAll.begin(), kRefreshAll.end());
    EXPECT_EQ(posts_, expected);
}

TEST_F(CueEdits, ClearEmptiesTheRowsDeletesEveryScriptAndIdsStartAgain)
{
    test::FakeCueList window;
    window.rows = {CueTableRow{}, CueTableRow{}};
    cue_list_clear(context_, &window);
    EXPECT_TRUE(window.rows.empty());
    EXPECT_EQ(window.fills, 1);
    EXPECT_EQ(posts_, std::vector<std::string>{"delete scripts 0 1 2"});
    EXPECT_EQ(cues().cues_for_track("Intro"), nullptr);
    EXPECT_EQ(cues().add_cue("Encore", 1.0, 2.0), 0u);

    // An empty list clears as well and deletes nothing.
    cues().clear();
    posts_.clear();
    cue_list_clear(context_, &window);
    EXPECT_TRUE(posts_.empty());
}

// A window whose rows change while another row's label holds the focus: the label commits as it loses
// it, inside the change. The cue list's lock is free while the rows change; the commit runs after the
// change, on the record its row showed, and the rows are shown once more so that they hold it.
class CommittingWindow final : public windows::CueListView
{
  public:
    explicit CommittingWindow(std::function<void()> commit) : commit_(std::move(commit)) {}
    bool is_visible() const override { return true; }
    void set_cue_list_rows(std::vector<CueTableRow> value) override
    {
        events.push_back("rows");
        if (lock_ != nullptr && lock_->try_lock()) {
            lock_->unlock();
            events.back() += " (unlocked)";
        }
        rows = std::move(value);
        if (auto commit = std::exchange(commit_, {})) {
            commit();
            events.push_back("commit returned");
        }
    }
    void set_busy(bool) override {}
    double scroll_y() const override { return 0; }
    void set_scroll_y(double) override {}
    double list_height() const override { return 400; }
    void set_focus_row(int) override {}
    void focus() override {}

    std::shared_mutex* lock_ = nullptr;
    std::vector<std::string> events;
    std::vector<CueTableRow> rows;

  private:
    std::function<void()> commit_;
};

TEST_F(CueEdits, ACommitDuringARowChangeRunsAfterItOnItsOwnRecord)
{
    // Two cues with one id, as a hand-written file gives them: the commit names the second by its key.
    cues().set_cues("Intro", {{"first", 10.0, 0.0, 5, false}, {"second", 30.0, 0.0, 5, false}});
    const std::uint64_t second = (*cues().cues_for_track("Intro"))[1].key;
    const std::vector<std::function<void(windows::CueListView&)>> changes = {
        [&](windows::CueListView& w) { cue_list_delete_cue(context_, &w, "Finale", 2); },
        [&](windows::CueListView& w) {
            cue_list_set_cue_time_text(context_, "Finale", 2, "00:00:09:00", 0, &w);
        },
    };
    for (const auto& change : changes) {
        CommittingWindow window([&] {
            cue_list_rename_cue(context_, "Intro", 5, "typed", second);
            EXPECT_EQ(cue("Intro", 5).label, "first") << "held until the rows are shown";
        });
        window.lock_ = &context_.cue_list->mutex;
        change(window);
        EXPECT_EQ(window.events,
                  (std::vector<std::string>{"rows (unlocked)", "commit returned", "rows (unlocked)"}));
        EXPECT_EQ(cue("Intro", 5).label, "first");
        EXPECT_EQ((*cues().cues_for_track("Intro"))[1].label, "typed");
        ASSERT_GE(window.rows.size(), 2u);
        EXPECT_EQ(window.rows[1].label, "typed");
        cues().set_cue_label("Intro", 5, "second", second);
    }

    // Clear: the commit of a cue that is gone changes nothing.
    CommittingWindow window([&] { cue_list_rename_cue(context_, "Intro", 5, "typed", second); });
    window.lock_ = &context_.cue_list->mutex;
    cue_list_clear(context_, &window);
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"rows (unlocked)", "commit returned", "rows (unlocked)"}));
    EXPECT_TRUE(window.rows.empty());
    EXPECT_EQ(cues().cues_for_track("Intro"), nullptr);
}

// A label longer than a cell of project.ods holds is refused, with a box the operator sees.
TEST_F(CueEdits, ALabelPastWhatAWorkbookCellHoldsIsRefused)
{
    auto dialogs = std::make_shared<qm::test::ScriptedFileDialogs>();
    context_.dialogs = dialogs;
    cue_list_rename_cue(context_, "Intro", 0, std::string(project::kMaxStoredTextBytes + 1, 'x'));
    EXPECT_EQ(cue("Intro", 0).label, "");
    EXPECT_TRUE(posts_.empty());
    ASSERT_EQ(dialogs->count("message"), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Text too long");
    EXPECT_EQ(log_.count_starting("error Refused a label of 1048577 bytes"), 1u);
    cue_list_rename_cue(context_, "Intro", 0, std::string(project::kMaxStoredTextBytes, 'x'));
    EXPECT_EQ(cue("Intro", 0).label.size(), project::kMaxStoredTextBytes);
}

// A recorded cue in a 400-high list of 40-high rows: scrolled into sight only when it is out of it,
// the window focused and the row's label asked for the keyboard focus.
TEST(RecordedCue, ComesIntoSightWithItsLabelFocused)
{
    auto cuelist = std::make_shared<project::SharedCueList>();
    for (int i = 0; i < 50; ++i) {
        cuelist->manager.add_cue("Set", 10.0 + i, 0.0); // ids 0-49, rows 0-49
    }
    feed::LiveDeckState live;
    struct Case
    {
        const char* what;
        double scroll_before;
        std::uint32_t id;
        double scroll_after;
        int scrolls;
    };
    const Case cases[] = {
        {"row 0 while scrolled to the bottom goes to the top", -1600.0, 0, 0.0, 1},
        {"a row below the sight is scrolled up to its bottom", 0.0, 20, -440.0, 1},
        {"a visible row is focused without scrolling", -400.0, 12, -400.0, 0},
        {"the last row from the top", 0.0, 49, -1600.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeWindows windows;
        windows.cue_list.scroll = c.scroll_before;
        test::followed_cue_list_changes(windows.cue_list, cuelist, live)->changed(c.id);
        EXPECT_EQ(windows.cue_list.rows.size(), 50u);
        EXPECT_DOUBLE_EQ(windows.cue_list.scroll, c.scroll_after);
        EXPECT_EQ(windows.cue_list.scrolls, c.scrolls);
        EXPECT_EQ(windows.cue_list.focus_row, static_cast<int>(c.id));
        EXPECT_EQ(windows.cue_list.focused, 1);
    }

    // No id, an id not in the list, or a hidden window: rows only (none when hidden), nothing focused.
    test::FakeWindows windows;
    const auto changes = test::followed_cue_list_changes(windows.cue_list, cuelist, live);
    changes->changed(std::nullopt);
    changes->changed(99);
    EXPECT_EQ(windows.cue_list.fills, 2);
    EXPECT_EQ(windows.cue_list.focus_row, -1);
    EXPECT_EQ(windows.cue_list.focused, 0);
    windows.cue_list.visible = false;
    changes->changed(3);
    EXPECT_EQ(windows.cue_list.fills, 2);
}

} // namespace
} // namespace qm::controller
