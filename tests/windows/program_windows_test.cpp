// The program in-process with its real windows: a fresh configuration starts, the main window shows,
// every window exists once, and closing the main window ends the loop and runs the shutdown saves.
#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "support/files.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

#include <QGuiApplication>
#include <QQmlContext>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace qm::app {
namespace {

// The test runs the whole program with recorded services and steers it from a timer that fires
// once the event loop turns. That callback inspects the windows, edits and applies a setting,
// starts and stops MIDI learning, and closes the main window, which lets run_program return. What
// it sees goes into local variables captured by reference, and these are checked after the run.
// The journal's length at the moment of closing separates what happened while running from what
// the shutdown did.
TEST(ProgramWindows, ClosingTheMainWindowRunsTheShutdownSaves)
{
    qm::test::ScratchDir dir;
    test::RecordingServices recording;
    auto qt_ui = std::make_unique<QtUi>();
    // Ownership moves into the rig below, so this plain pointer is how the callback reaches the
    // windows later.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(dir.path(), recording.services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    bool main_shown = false;
    qsizetype window_count = 0;
    bool all_others_hidden = true;
    bool timed_out = false;
    std::size_t journal_at_close = 0;
    bool settings_shown = false;
    bool settings_pending = false;
    bool settings_hidden = false;
    std::string settings_port_shown;
    seams.on_step = [&](std::string_view step) {
        // The hook is told of other steps too; acting on an earlier one could come before the
        // windows exist.
        if (step != "event loop") {
            return;
        }
        // The windows exist now; the loop starts right after this step.
        QTimer::singleShot(0, [&] {
            windows::Windows* windows = ui->windows();
            // A failed ASSERT here leaves only the callback. The main window then stays open, and
            // the ten-second timer below ends the run.
            ASSERT_NE(windows, nullptr);
            windows::WindowSet& set = windows->set();
            main_shown = set.main->is_visible();
            // Hidden top-level windows are counted too, so the total covers windows that were
            // created but not shown.
            window_count = QGuiApplication::topLevelWindows().size();
            for (QWindow* w : QGuiApplication::topLevelWindows()) {
                if (w != set.main->host().window() && w->isVisible()) {
                    all_others_hidden = false;
                }
            }
            // Settings: opened on the running settings, one edit applied, the window closed.
            auto* main_backend =
                qvariant_cast<windows::MainWindowBackend*>(set.main->host().root_property("backend"));
            auto* settings = dynamic_cast<windows::SettingsWindow*>(set.find("settings"));
            ASSERT_NE(main_backend, nullptr);
            ASSERT_NE(settings, nullptr);
            auto* settings_backend = qvariant_cast<windows::SettingsWindowBackend*>(
                settings->host().context()->contextProperty(QStringLiteral("settings_backend")));
            ASSERT_NE(settings_backend, nullptr);
            main_backend->open_settings();
            settings_shown = settings->is_visible();
            // Read before the edit. The edit touches only osc_receiver_port, so this text must
            // still equal the port saved to disk at the end.
            settings_port_shown = settings->form_holder().form().value("port").toString().toStdString();
            settings->form_holder().set_field("osc_receiver_port", QStringLiteral("9123"));
            // Asked before applying, while the edit exists only in the form.
            settings_pending = settings->form_holder().pending_changes();
            settings_backend->apply_settings();
            settings->window()->close();
            settings_hidden = !settings->is_visible();
            // The learn buttons reach the program's MIDI thread.
            QMetaObject::invokeMethod(set.find("midi mapping")->window(), "start_mapping_learn",
                                      Q_ARG(int, 1), Q_ARG(int, 2));
            settings_backend->stop_midi_learn();
            // Taken just before the close: with n entries now, indexes 0 to n-1 belong to the
            // running program and the rest to the shutdown.
            journal_at_close = recording.journal->entries().size();
            set.main->host().window()->close();
        });
        // A guard against a loop that never ends: it sets the flag and exits with 1, so a hang
        // becomes a failure.
        QTimer::singleShot(10000, [&] {
            timed_out = true;
            QCoreApplication::exit(1);
        });
    };

    ASSERT_EQ(run_program(seams), 0) << rig.err.str();
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(main_shown);
    EXPECT_EQ(window_count, 21);
    EXPECT_TRUE(all_others_hidden);
    const auto entries = recording.journal->entries();
    const std::vector<std::string> before_close(entries.begin(),
                                                entries.begin() + std::ptrdiff_t(journal_at_close));
    const std::vector<std::string> learn{"midi learn", "midi stop learning"};
    // std::search needs the two entries next to each other and in this order, so another entry
    // between them would fail the check.
    EXPECT_NE(std::search(before_close.begin(), before_close.end(), learn.begin(), learn.end()),
              before_close.end());
    const std::vector<std::string> after_close(entries.begin() + std::ptrdiff_t(journal_at_close),
                                               entries.end());
    // Each save is looked up on its own, so their order among themselves is left open.
    for (const char* save : {"save cuelist", "save setlist", "track log flush"}) {
        EXPECT_NE(std::find(after_close.begin(), after_close.end(), save), after_close.end()) << save;
    }
    const auto settings_path = dir.path() / "QuillmarshViewerPro" / "settings.json";
    EXPECT_TRUE(std::filesystem::exists(settings_path));
    EXPECT_TRUE(settings_shown);
    EXPECT_TRUE(settings_pending);
    EXPECT_TRUE(settings_hidden);
    // Reading the file back shows that the applied edit reached the disk and not just the settings
    // in memory.
    const auto saved = deserialize_settings(qm::test::read_text(settings_path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(settings_port_shown, std::to_string(saved->port));
    EXPECT_EQ(saved->osc_receiver_port, 9123);
    seams.ui.reset(); // the windows, the QML engine and the application object, in that order
}

} // namespace
} // namespace qm::app
