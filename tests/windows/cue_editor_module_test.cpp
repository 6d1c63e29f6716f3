// The cue editor's module on its own: its window's signals reach the editor's handlers through the
// backend, which act on the editor's track in the program's cue list, answer the drag step's snap from
// the track's beat grid, open the script editor through the window handlers and save on close.
#include "windows/cue_editor/cue_editor_window.hpp"

#include "controller/controller_fakes.hpp"
#include "controller/program_handlers.hpp"
#include "project/cue_sheet.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/cue_editor/cue_editor_handlers.hpp"
#include "windows/windows.hpp"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

template <class... Args> void emit_root(CueEditorWindow& window, const char* signal, Args... args)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(window.window(), signal, args...)) << signal;
}

class CueEditorModuleTest : public qm::test::UiEngineSuite
{
  protected:
    void SetUp() override
    {
        editor_->windows = &directory_;
        editor_->cue_list = std::make_shared<project::SharedCueList>();
        editor_->cue_list->manager.add_cue("Song", 4.0, 8.0);
        editor_->workbook = dir_.path() / "project.ods";
        WindowsDeps deps;
        controller::ProgramContext program;
        program.provide<CueEditorContext>(editor_);
        deps.modules = {make_cue_editor_window_module(program)};
        deps.handlers = handlers_;
        auto made = create_windows(engine(), std::move(deps));
        ASSERT_TRUE(made) << made.error();
        windows_ = std::move(made.value());
        windows_->stop();
        directory_.attach(std::make_unique<controller::WindowSetDirectory>(windows_->set()));
        window_ = dynamic_cast<CueEditorWindow*>(windows_->set().find("cue editor"));
        ASSERT_NE(window_, nullptr);
    }

    void TearDown() override
    {
        directory_.detach();
        windows_.reset();
    }

    project::CueList& cues() { return editor_->cue_list->manager; }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        if (const auto* song = cues().cues_for_track("Song")) {
            for (const project::Cue& cue : *song) {
                out.push_back(cue.label);
            }
        }
        return out;
    }

    qm::test::TempDir dir_{"qm-cue-editor-module"};
    controller::AttachableWindows directory_;
    std::shared_ptr<CueEditorContext> editor_ = std::make_shared<CueEditorContext>();
    std::shared_ptr<RecordingWindowHandlers> handlers_ = std::make_shared<RecordingWindowHandlers>();
    std::unique_ptr<Windows> windows_;
    CueEditorWindow* window_ = nullptr;
};

TEST_F(CueEditorModuleTest, TheWindowsSignalsReachTheEditorsHandlers)
{
    // The controller's retarget shows the track's rows in the window.
    cue_editor_hooks(editor_).retarget(false, 0, "Song", "Band", "");
    EXPECT_TRUE(window_->is_visible());
    EXPECT_EQ(window_->track_title(), QStringLiteral("Song"));
    ASSERT_EQ(window_->table_rows().rows().size(), 1u);

    // The table's edits act on the editor's track whatever track the row carries.
    emit_root(*window_, "rename_cue", Q_ARG(QString, "Other"), Q_ARG(int, 0), Q_ARG(QString, "Drop"),
              Q_ARG(double, 0));
    EXPECT_EQ(labels(), std::vector<std::string>{"Drop"});
    EXPECT_EQ(window_->table_rows().rows()[0].label, "Drop");
    emit_root(*window_, "set_cue_time_text", Q_ARG(QString, "Song"), Q_ARG(int, 0),
              Q_ARG(QString, "00:00:02:00"), Q_ARG(double, 0));
    EXPECT_DOUBLE_EQ(cues().cues_for_track("Song")->front().time, 2.0);
    emit_root(*window_, "set_cue_beat", Q_ARG(QString, "Song"), Q_ARG(int, 0), Q_ARG(QString, "2.25"),
              Q_ARG(double, 0));
    EXPECT_DOUBLE_EQ(cues().cues_for_track("Song")->front().beatgrid, 2.25);
    emit_root(*window_, "set_cue_beat_sync", Q_ARG(QString, "Song"), Q_ARG(int, 0), Q_ARG(bool, true),
              Q_ARG(double, 0));
    EXPECT_TRUE(cues().cues_for_track("Song")->front().beat_sync);

    // A right click adds a selected cue; a marker let go moves it.
    emit_root(*window_, "add_cue_at", Q_ARG(double, 30.5));
    ASSERT_EQ(labels().size(), 2u);
    const int added = window_->selected_cue_id();
    EXPECT_EQ(added, 1);
    // Centring on it scrolls a zoomed-in view of a 100 s track so that its time is in the middle.
    window_->set_root_property("track_duration", 100.0);
    ASSERT_TRUE(QMetaObject::invokeMethod(window_->window(), "cue_editor_zoom_at", Q_ARG(QVariant, 0.0),
                                          Q_ARG(QVariant, 8.0)));
    emit_root(*window_, "center_on_cue", Q_ARG(int, added));
    EXPECT_NEAR(window_->root_property("center_time").toDouble(), 30.5, 1e-3);
    emit_root(*window_, "cue_drag_finished", Q_ARG(int, added), Q_ARG(double, 12.5));
    EXPECT_DOUBLE_EQ(cues().cues_for_track("Song")->back().time, 12.5);
    emit_root(*window_, "delete_cue", Q_ARG(QString, "Song"), Q_ARG(int, added), Q_ARG(double, 0));
    EXPECT_EQ(labels(), std::vector<std::string>{"Drop"});

    // The drag step snaps to the track's grid (120 BPM from 0 s), or keeps the time without beat sync.
    editor_->beatgrid->markers =
        std::vector<feed::BeatgridMarker>{{120.0F, 0.0F, false, std::numeric_limits<std::uint32_t>::max()}};
    emit_root(*window_, "snap_drag_time", Q_ARG(double, 10.4), Q_ARG(bool, true));
    EXPECT_NEAR(window_->root_property("snapped_time").toDouble(), 10.5, 1e-6);
    emit_root(*window_, "snap_drag_time", Q_ARG(double, 10.4), Q_ARG(bool, false));
    EXPECT_NEAR(window_->root_property("snapped_time").toDouble(), 10.4, 1e-6);

    // Off in the link menu stops following and keeps the track.
    editor_->link->linked_copy = true;
    emit_root(*window_, "link_deck_selected", Q_ARG(int, 0));
    EXPECT_FALSE(editor_->link->linked_copy);
    EXPECT_EQ(editor_->link->title, "Song");

    // The script button opens the script editor as the cue list window's does.
    emit_root(*window_, "edit_cue_script", Q_ARG(QString, "Song"), Q_ARG(int, 0), Q_ARG(QString, "Drop"));
    EXPECT_EQ(handlers_->calls, std::vector<std::string>{"show_script_editor(0,Drop,Song,700,500," +
                                                         std::string(kCueScriptTemplate) + ")"});

    // The window manager's close hides the window and saves the cue list (no runner: at once).
    EXPECT_FALSE(std::filesystem::exists(editor_->workbook));
    window_->window()->close();
    EXPECT_FALSE(window_->is_visible());
    const auto saved = project::load_cuelist_sheet(editor_->workbook);
    ASSERT_NE(saved.cues_for_track("Song"), nullptr);
    EXPECT_EQ(saved.cues_for_track("Song")->front().label, "Drop");
}

// Shown and linked, the window follows its deck through the display refresh's frames: a new title on the
// deck (the fuzzy mark stripped) points it at that track, and the playhead moves with the deck; shown or
// hidden, it counts as a change of the display.
TEST_F(CueEditorModuleTest, FollowsTheLinkedDecksTitleAndPlayheadThroughTheRefreshFrames)
{
    qm::test::LogCapture log{{spdlog::default_logger()}};
    auto display = std::make_shared<DisplayChanges>();
    controller::test::FakeWindows decks; // the main window's deck titles
    editor_->windows = &decks;
    WindowsDeps deps;
    controller::ProgramContext program;
    program.provide<CueEditorContext>(editor_);
    deps.modules = {make_cue_editor_window_module(program)};
    deps.handlers = handlers_;
    deps.display = display;
    auto made = create_windows(engine(), std::move(deps));
    ASSERT_TRUE(made) << made.error();
    made.value()->stop();
    auto* window = dynamic_cast<CueEditorWindow*>(made.value()->set().find("cue editor"));
    ASSERT_NE(window, nullptr);
    std::array<ui::RefreshDeck, 6> frame_decks;
    const std::array<QString, 6> texts;
    const std::array<double, 6> levels{};
    const auto frame = [&](double position) {
        frame_decks[1].position = position;
        made.value()->views().show_frame(ui::RefreshFrame{frame_decks, texts, levels, 0});
    };

    const std::uint64_t before = display->changes();
    cue_editor_hooks(editor_).retarget(true, 1, "Song", "Band", "");
    ASSERT_TRUE(window->is_visible());
    EXPECT_GT(display->changes(), before);
    frame(42.25);
    EXPECT_FLOAT_EQ(window->playhead_time(), 42.25F);
    EXPECT_EQ(window->track_title(), QStringLiteral("Song")); // the deck shows no title: the track stays

    decks.main_bridge().deck(1)->set_title("(fuz) Night Drive");
    decks.main_bridge().deck(1)->set_artist("Someone");
    frame(43.5);
    frame(43.5);
    EXPECT_EQ(window->track_title(), QStringLiteral("Night Drive"));
    EXPECT_EQ(window->root_property("track_artist").toString(), QStringLiteral("Someone"));
    EXPECT_EQ(window->link_deck(), 2);
    EXPECT_EQ(editor_->link->title, "Night Drive");
    EXPECT_FLOAT_EQ(window->playhead_time(), 43.5F);
    EXPECT_EQ(log.count("info Cue editor: following deck 2 to Night Drive (was Song)"), 1U);

    // Unlinked, or hidden, the window keeps its playhead.
    editor_->link->linked_copy = false;
    frame(50.0);
    EXPECT_FLOAT_EQ(window->playhead_time(), 43.5F);
    editor_->link->linked_copy = true;
    const std::uint64_t shown = display->changes();
    window->hide();
    EXPECT_GT(display->changes(), shown);
    frame(50.0);
    EXPECT_FLOAT_EQ(window->playhead_time(), 43.5F);
}

// Without the editor's context the window still answers the snap, with the time itself.
TEST_F(CueEditorModuleTest, WithoutAContextTheSnapKeepsTheTime)
{
    WindowsDeps deps;
    deps.modules = {make_cue_editor_window_module(controller::ProgramContext{})};
    deps.handlers = handlers_;
    auto made = create_windows(engine(), std::move(deps));
    ASSERT_TRUE(made) << made.error();
    made.value()->stop();
    auto* window = dynamic_cast<CueEditorWindow*>(made.value()->set().find("cue editor"));
    ASSERT_NE(window, nullptr);
    emit_root(*window, "snap_drag_time", Q_ARG(double, 1.5), Q_ARG(bool, true));
    EXPECT_EQ(window->root_property("snapped_time").toDouble(), 1.5);
    emit_root(*window, "add_cue_at", Q_ARG(double, 3.0));
    window->window()->close();
    EXPECT_FALSE(window->is_visible());
    EXPECT_TRUE(handlers_->calls.empty());
}

} // namespace
} // namespace qm::windows
