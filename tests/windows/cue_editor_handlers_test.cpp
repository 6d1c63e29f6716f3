// The cue editor's handlers on a real cue list and a beat grid written by python3-msgpack: snapping,
// dragging, adding, linking, retargeting with its save, and the rows the editor is given.
#include "windows/cue_editor/cue_editor_handlers.hpp"

#include "controller/controller_fakes.hpp"
#include "controller/cue_edits.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/app_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "project/cue_sheet.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

namespace fs = std::filesystem;
namespace test = controller::test;
using controller::find_cue;

constexpr const char* kWriteGrid = R"(
import msgpack, sys
markers = [{"Bpm": 120.0, "Position": float(sys.argv[3]), "Terminal": False, "BeatsToNext": 4294967295}]
payload = {"Hash": sys.argv[2].encode(), "Total": 400, "Markers": markers}
with open(sys.argv[1], "wb") as f:
    f.write(msgpack.packb(payload, use_bin_type=True, use_single_float=True))
)";

const std::string kAtZero = "00000000000000000000000000000000";
const std::string kAtTwo = "22222222222222222222222222222222";

class CueEditorHandlers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(cache());
        for (const auto& [key, start] : {std::pair{kAtZero, "0"}, std::pair{kAtTwo, "2"}}) {
            const auto ran = qm::test::run_to_end(
                {"/usr/bin/python3", "-c", kWriteGrid, (cache() / (key + ".bg")).string(), key, start},
                dir_.path() / "python.log", std::chrono::seconds(30));
            ASSERT_TRUE(ran && ran->exit_code == 0) << qm::test::read_text(dir_.path() / "python.log");
        }
        c_.windows = &windows_;
        c_.editor = windows_.cue_editor_ref();
        c_.cue_list = std::make_shared<project::SharedCueList>();
        c_.live = std::make_shared<feed::LiveDeckState>();
        c_.cache_dir = cache();
        c_.workbook = dir_.path() / "project.ods";
        c_.controller = &controller_;
        c_.editor_waveforms = &editor_waves_;
    }

    fs::path cache() const { return dir_.path() / "cache"; }
    test::FakeCueEditor& editor() { return windows_.cue_editor; }
    project::CueList& cues() { return c_.cue_list->manager; }
    std::vector<int> refreshed_decks()
    {
        std::vector<int> decks;
        for (const AppCommand& command : controller_.take()) {
            if (const auto* refresh = std::get_if<app_command::RefreshDeckCues>(&command)) {
                decks.push_back(refresh->deck);
            }
        }
        return decks;
    }

    qm::test::TempDir dir_{"qm-cue-editor-handlers"};
    test::FakeWindows windows_;
    waveform::DeckWaveformManager editor_waves_{dir_.path() / "cache"};
    qm::testing::RecordingSender<AppCommand> controller_;
    CueEditorContext c_;
    qm::test::LogCapture log_{{spdlog::default_logger()}};
};

TEST_F(CueEditorHandlers, SnapsToTheNearestBeatOfTheGrid)
{
    struct Case
    {
        const std::string* key;
        double time;
        bool snap;
        double expected;
    };
    const Case cases[] = {
        {&kAtZero, 10.4, true, 10.5},
        {&kAtZero, 10.4, false, 10.4},
        {&kAtZero, 10.2, true, 10.0},
        // Before a first marker at 2 s: beat -0.4 rounds to 0, beat -0.6 to -1.
        {&kAtTwo, 1.8, true, 2.0},
        {&kAtTwo, 1.7, true, 1.5},
        {&kAtTwo, 2.3, true, 2.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << *k.key << " " << k.time << " " << k.snap);
        retarget_cue_editor(c_, true, 0, "Song " + *k.key, "", *k.key);
        EXPECT_NEAR(snap_time_to_beat(c_, k.time, k.snap), k.expected, 1e-6);
    }
    // No grid (no key): nothing snaps.
    retarget_cue_editor(c_, false, 0, "Bare", "", "");
    EXPECT_NEAR(snap_time_to_beat(c_, 10.4, true), 10.4, 1e-6);
}

TEST_F(CueEditorHandlers, DragsAddsAndTheRowsTheEditorIsGiven)
{
    retarget_cue_editor(c_, true, 2, "Song", "Artist", kAtZero);
    EXPECT_EQ(editor().title, "Song");
    EXPECT_EQ(editor().link_deck, 3);
    EXPECT_EQ(editor().shows, 1);
    (void)refreshed_decks();

    // Left of the start: a cue at 0 s, with the grid's beat, selected; the model is replaced.
    const int replaced = editor().markers_replaced;
    cue_editor_add_cue(c_, -3.0);
    ASSERT_EQ(editor().markers.size(), 1u);
    EXPECT_EQ(editor().markers[0].time, 0.0F);
    EXPECT_EQ(editor().selected, editor().markers[0].id);
    EXPECT_EQ(editor().markers_replaced, replaced + 1);
    EXPECT_EQ(refreshed_decks(), std::vector<int>{3});
    // A second cue at the same time: the earlier row stays selected.
    cue_editor_add_cue(c_, 0.0);
    EXPECT_EQ(editor().selected, 0);

    // A beat-synced cue dragged to 10.4 s gets beat 21, a plain one 20.8.
    cue_editor_set_cue_beat_sync(c_, 1, true);
    cue_editor_finish_drag(c_, 1, 10.4);
    cue_editor_finish_drag(c_, 0, 10.4);
    const auto& song = *cues().cues_for_track("Song");
    for (const project::Cue& cue : song) {
        EXPECT_DOUBLE_EQ(cue.time, 10.4);
        EXPECT_NEAR(cue.beatgrid, cue.beat_sync ? 21.0 : 20.8, 1e-4) << cue.id;
    }
    EXPECT_EQ(editor().selected, 0);

    // A rename changes the row in place.
    const int before_rename = editor().markers_replaced;
    cue_editor_rename_cue(c_, 1, "Drop");
    EXPECT_EQ(editor().markers_replaced, before_rename);
    (void)refreshed_decks();

    // Unlinked edits refresh no deck; a time edit sets the beat from the grid; a bad one logs.
    c_.link->linked = false;
    cue_editor_set_cue_time_text(c_, 1, "00:00:20:00");
    EXPECT_TRUE(refreshed_decks().empty());
    const project::Cue* moved = find_cue(cues(), "Song", 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->time, 20.0);
    EXPECT_DOUBLE_EQ(moved->beatgrid, 40.0);
    cue_editor_set_cue_time_text(c_, 1, "00:20");
    EXPECT_EQ(log_.count_containing("error Cue editor: bad timecode 00:20 for cue 1"), 1u);
    // Bad beat text changes nothing.
    cue_editor_set_cue_beat(c_, 1, "abc");
    EXPECT_DOUBLE_EQ(find_cue(cues(), "Song", 1)->beatgrid, 40.0);
    cue_editor_delete_cue(c_, 1);
    EXPECT_EQ(find_cue(cues(), "Song", 1), nullptr);
}

// Ids a file repeats: the table's edits name the row's own record by its key (the rows carry it), the
// first cue with the id only without one.
TEST_F(CueEditorHandlers, TableEditsReachTheRowsOwnRecordWhateverIdsRepeat)
{
    c_.cue_list->set_cues("Song",
                          {{"a", 1.0, 0.0, 0, false}, {"b", 2.0, 0.0, 0, false}, {"c", 3.0, 0.0, 0, false}});
    retarget_cue_editor(c_, false, 0, "Song", "", "");
    ASSERT_EQ(editor().markers.size(), 3u);
    const std::uint64_t second = editor().markers[1].key;
    const std::uint64_t third = editor().markers[2].key;
    ASSERT_NE(second, 0u);
    EXPECT_EQ(editor().markers[1].key, (*cues().cues_for_track("Song"))[1].key);

    const auto labels = [&] {
        std::vector<std::string> out;
        for (const project::Cue& cue : *cues().cues_for_track("Song")) {
            out.push_back(cue.label);
        }
        return out;
    };
    cue_editor_rename_cue(c_, 0, "second", second);
    EXPECT_EQ(labels(), (std::vector<std::string>{"a", "second", "c"}));
    cue_editor_set_cue_time_text(c_, 0, "00:00:09:00", second);
    EXPECT_EQ(labels(), (std::vector<std::string>{"a", "c", "second"}));
    cue_editor_delete_cue(c_, 0, third);
    EXPECT_EQ(labels(), (std::vector<std::string>{"a", "second"}));
    cue_editor_rename_cue(c_, 0, "first");
    EXPECT_EQ(labels(), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(editor().markers.size(), 2u);
    EXPECT_EQ(editor().markers[1].label, "second");
}

TEST_F(CueEditorHandlers, LinkRetargetAndSave)
{
    ui::AppBridge& main = windows_.main_bridge();
    main.deck(1)->set_title(QStringLiteral("Second"));
    main.deck(1)->set_artist(QStringLiteral("Band"));
    cue_editor_link_changed(c_, 2);
    EXPECT_EQ(editor().title, "Second");
    EXPECT_EQ(editor().artist, "Band");
    EXPECT_TRUE(c_.link->linked_copy);
    // A first track saves nothing; the missing waveform is logged.
    EXPECT_FALSE(fs::exists(c_.workbook));
    EXPECT_EQ(log_.count_containing("info Cue editor: no cached waveform for Second"),
              0u); // no key: none asked

    // Off stops following and keeps the track.
    cue_editor_link_changed(c_, 0);
    EXPECT_FALSE(c_.link->linked_copy);
    EXPECT_EQ(c_.link->title, "Second");

    // Another title saves once; the same title does not.
    cues().add_cue("Second", 4.0, 8.0);
    retarget_cue_editor(c_, false, 0, "Third", "", "feedfeedfeedfeedfeedfeedfeedfeed");
    EXPECT_EQ(log_.count_containing("info Cue editor: no cached waveform for Third"), 1u);
    ASSERT_TRUE(fs::exists(c_.workbook));
    EXPECT_EQ(project::load_cuelist_sheet(c_.workbook).cues_for_track("Second")->size(), 1u);
    fs::remove(c_.workbook);
    retarget_cue_editor(c_, false, 0, "Third", "", "");
    EXPECT_FALSE(fs::exists(c_.workbook));

    // A deck with no title: the editor shows no track.
    cue_editor_link_changed(c_, 4);
    EXPECT_EQ(editor().title, "");
    EXPECT_TRUE(editor().markers.empty());

    // A project.ods that cannot be written: the failure is logged and the disk keeps what it had.
    fs::remove(c_.workbook);
    fs::create_directories(c_.workbook);
    cues().add_cue("Third", 1.0, 2.0);
    c_.link->title = "Third";
    retarget_cue_editor(c_, false, 0, "Fourth", "", "");
    EXPECT_EQ(log_.count_containing("error Failed to save cuelist (cue editor retarget): "), 1u);
    EXPECT_TRUE(fs::is_directory(c_.workbook));
    EXPECT_TRUE(fs::is_empty(c_.workbook));
    EXPECT_EQ(cues().cues_for_track("Third")->size(), 1u);
}

} // namespace
} // namespace qm::windows
