// The Monitor's module on its own: it needs the main window's module before it, and then makes the
// hidden window "monitor" that the window layer opens by name, with its deck selection, zoom and static
// waveforms reaching the program's window handlers, and the display refresh's values and the shown
// tracks reaching it through the views it subscribed.
#include "windows/monitor/monitor_window.hpp"

#include "controller/controller.hpp"
#include "controller/display_refresh.hpp"
#include "feed/processing/leader_choice.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/windows.hpp"

#include <QSize>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

class MonitorModuleTest : public qm::test::UiEngineSuite
{
  protected:
    Result<std::unique_ptr<Windows>> make(WindowModuleList modules)
    {
        WindowsDeps deps;
        deps.modules = std::move(modules);
        deps.handlers = handlers_;
        return create_windows(engine(), std::move(deps));
    }

    std::shared_ptr<RecordingWindowHandlers> handlers_ = std::make_shared<RecordingWindowHandlers>();
};

TEST_F(MonitorModuleTest, NeedsTheMainWindowsModuleBeforeIt)
{
    auto made = make({make_monitor_window_module()});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "the monitor window: the Monitor needs the main window's module before it");
}

TEST_F(MonitorModuleTest, MakesTheHiddenWindowThatOpensByItsName)
{
    controller::ProgramContext program;
    auto made = make({make_main_window_module(program), make_monitor_window_module()});
    ASSERT_TRUE(made) << made.error();
    Windows& windows = *made.value();
    windows.stop();
    MonitorWindow* monitor = monitor_window(windows.set());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(windows.set().find("monitor"), monitor);
    EXPECT_FALSE(monitor->is_visible());
    for (int i = 0; i < kDeckWindowCount; ++i) {
        EXPECT_EQ(monitor->app_bridge().deck_cues_row(i), windows.set().main->app_bridge().deck_cues_row(i));
    }

    windows.open("monitor");
    EXPECT_TRUE(monitor->is_visible());
    EXPECT_EQ(monitor->size(), QSize(1280, 720));

    monitor->app_bridge().send_mediator_number(3, 1);
    monitor->callbacks.zoom.raise(-1);
    monitor->callbacks.toggle_static_waveforms.raise();
    EXPECT_TRUE(monitor->static_waveforms());
    EXPECT_EQ(handlers_->calls,
              (std::vector<std::string>{"send_mediator_number(3,1)", "zoom_monitor_waveforms(-1)",
                                        "set_monitor_static_waveforms(true)"}));
    monitor->callbacks.close_monitor.raise();
    EXPECT_FALSE(monitor->is_visible());
}

// The controller's view of the windows, knowing the main window alone: nothing there names the Monitor.
class MainWindowOnly final : public controller::ControllerWindows
{
  public:
    MainWindowInterface* main_window() override { return main; }
    MainWindowInterface* main = nullptr;
};

TEST_F(MonitorModuleTest, TakesTheTicksValuesAndTheShownTracksThroughTheViewsItSubscribed)
{
    auto controller_windows = std::make_shared<MainWindowOnly>();
    controller::ProgramContext program;
    WindowsDeps deps;
    deps.modules = {make_main_window_module(program), make_monitor_window_module()};
    deps.handlers = handlers_;
    deps.views = std::shared_ptr<ui::DisplayViews>(controller_windows, &controller_windows->views());
    auto made = create_windows(engine(), std::move(deps));
    ASSERT_TRUE(made) << made.error();
    Windows& windows = *made.value();
    windows.stop();
    controller_windows->main = windows.set().main.get();
    ui::AppBridge& monitor = monitor_window(windows.set())->app_bridge(); // hidden: it follows all the same

    // A tick of the refresh: deck 3 at 12 s, 124 BPM, beat 3, its fader at 0.6.
    auto live = std::make_shared<feed::LiveDeckState>();
    feed::DeckNumbers numbers;
    numbers.position = 12.0;
    numbers.length = 300.0;
    numbers.bpm = 124.0;
    numbers.beat = 3;
    live->publish_deck_numbers(2, numbers);
    controller::DisplayRefreshContext refresh_context;
    refresh_context.windows = controller_windows.get();
    refresh_context.live = live;
    refresh_context.fader_levels = std::make_shared<controller::FaderLevels>();
    refresh_context.fader_levels->set(2, 0.6);
    controller::DisplayRefresh refresh(refresh_context);
    refresh.tick();
    EXPECT_EQ(monitor.deck_or_empty(2).time_text(), QStringLiteral("00:00:12:00"));
    EXPECT_DOUBLE_EQ(monitor.deck_or_empty(2).bpm(), 124.0);
    EXPECT_EQ(monitor.deck_or_empty(2).beat(), 3);
    EXPECT_DOUBLE_EQ(monitor.deck_or_empty(2).level(), 0.6);
    EXPECT_EQ(monitor.deck_or_empty(1).time_text(), QStringLiteral("00:00:00:00"));

    // A track shown on deck 3, 90 s into the setlist.
    controller::ControllerContext c;
    c.windows = controller_windows.get();
    c.live = live;
    c.cuelist = std::make_shared<project::SharedCueList>();
    c.setlist = std::make_shared<project::SharedSetlist>();
    c.setlist->manager.add_track("Alpha", 90.0);
    feed::remember_deck_track_key(2, "");
    controller::handle_app_command(c, app_command::TrackChanged{"Alpha", "Artist A", "Album A", 3});
    EXPECT_EQ(monitor.deck_or_empty(2).title(), QStringLiteral("Alpha"));
    EXPECT_EQ(monitor.deck_or_empty(2).artist(), QStringLiteral("Artist A"));
    EXPECT_EQ(monitor.deck_or_empty(2).album(), QStringLiteral("Album A"));
    EXPECT_EQ(monitor.deck_or_empty(2).setlist_offset(), QStringLiteral("00:01:30:00"));
    EXPECT_EQ(monitor.deck_or_empty(1).title(), QString());
}

} // namespace
} // namespace qm::windows
