// The Monitor's module on its own: it needs the main window's module before it, and then makes the
// hidden window "monitor" that the window layer opens by name, with its deck selection, zoom and static
// waveforms reaching the program's window handlers.
#include "windows/monitor/monitor_window.hpp"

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

} // namespace
} // namespace qm::windows
