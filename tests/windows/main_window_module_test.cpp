// The main window's module among every window: its close ends the program's event loop, and its top
// bar's buttons toggle their windows.
#include "windows/main/main_window_module.hpp"

#include "project/cue_sheet.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/windows_test_support.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

TEST_F(WindowsTest, ClosingTheMainWindowEndsTheLoopAndStopsTheTimers)
{
    create();
    monitor_window(set())->show();
    set().decks[0]->show();
    set().decks[4]->show();
    bool timed_out = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    guard.start(5000);
    bool main_was_shown = false;
    QTimer::singleShot(0, [&] {
        main_was_shown = set().main->is_visible();
        set().main->host().window()->close();
    });
    windows_->run_event_loop();
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(main_was_shown);
    EXPECT_FALSE(set().main->is_visible());
    EXPECT_FALSE(windows_->ui_refresh_timer().isActive());
    EXPECT_FALSE(windows_->track_log_timer().isActive());
}

// The top bar's window buttons and the "?" show a hidden window and hide a shown one, running what
// the window's close runs; the More menu's entries only open.
TEST_F(WindowsTest, TopBarButtonsToggleTheirWindows)
{
    create();
    struct Case
    {
        const char* name;
        void (MainWindowBackend::*press)();
        ProgramWindow* window;
        std::vector<std::string> on_close; // what the window's close button also does
    };
    const Case cases[] = {
        {"setlist", &MainWindowBackend::toggle_setlist, set().find("setlist"), {}},
        {"cue list", &MainWindowBackend::toggle_cue_list, set().find("cue list"), {}},
        {"monitor", &MainWindowBackend::toggle_monitor, monitor_window(set()), {}},
        {"control", &MainWindowBackend::toggle_control, set().find("control"), {}},
        {"feedback", &MainWindowBackend::toggle_feedback, set().find("feedback"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        (main_backend().*c.press)();
        EXPECT_TRUE(c.window->is_visible());
        (void)effects();
        (main_backend().*c.press)();
        EXPECT_FALSE(c.window->is_visible());
        EXPECT_EQ(effects(), c.on_close);
        (main_backend().*c.press)();
        EXPECT_TRUE(c.window->is_visible());
        c.window->hide();
    }
    // The cue list's hide wrote its cues into project.ods, as its close does.
    const auto saved = project::load_cuelist_sheet(scratch_.path() / "project.ods");
    ASSERT_NE(saved.cues_for_track("Intro"), nullptr);

    // A More menu entry opens or raises only.
    main_backend().toggle_actions();
    main_backend().toggle_actions();
    ASSERT_NE(set().find("actions"), nullptr);
    EXPECT_TRUE(set().find("actions")->is_visible());
}

// The header's project name goes into state.json's record and the project's metadata, the record's
// lock released before the metadata is written; repeats (Enter, focus changes) store the same again.
TEST_F(WindowsTest, TheProjectNameGoesIntoTheAppStateAndTheMetadata)
{
    create();
    effects();
    app_state_->state.chat_username = "dj";
    std::vector<std::string> lock_held_while_named;
    program_.project->metadata->set_name_listener([this, &lock_held_while_named](const std::string& name) {
        std::unique_lock lock(app_state_->mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            lock_held_while_named.push_back(name);
        }
    });
    for (const char* name : {"Tour 2026", "Tour 2026", "", "  Gala – Fête  "}) {
        SCOPED_TRACE(name);
        main_backend().project_name_changed(QString::fromUtf8(name));
        EXPECT_EQ(app_state_->state.project_name, name);
        EXPECT_EQ(program_.project->metadata->project_name(), name);
    }
    EXPECT_TRUE(lock_held_while_named.empty());
    EXPECT_EQ(app_state_->state.chat_username, "dj");
}

} // namespace
} // namespace qm::windows
