// The whole program with its settings window: the feed listens on 3650 while the simulator sends to
// 3651; the user opens Settings from the main window, types 3651 into "BRV Listen Port" and clicks
// Apply, and the decks fill. A frame-rate pick and closing the window save settings.json without
// restarting the listener.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using namespace std::chrono_literals;

// Must differ from the simulator's port: the feed config is written with 3650 while packets go to
// 3651, so the decks can fill only once Apply has moved the listener.
constexpr std::uint16_t kConfiguredPort = 3650;
constexpr std::uint16_t kSimPort = 3651;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
constexpr int kLimitMs = 30000;
// Counted in the log text to tell how often the listener started. If the program's log wording
// changes, the count stays 0 and the step that waits for two starts never finishes.
constexpr const char* kListenerStarted = "Started BRV Listener on";

using qm::test::click;
using qm::test::count_of;
using test::read_json;

TEST(SettingsApply, TypedPortAppliedFromTheWindowRestartsTheFeedAndCloseOnlySaves)
{
    qm::test::TempDir scratch("qm-app-e2e-settings");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    // Fills `tracks` with the titles that the deck checks compare against, entry k for deck k, so
    // the simulator below has to run with the same deck count.
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    const fs::path logs = folder / "logs";
    std::vector<std::uint32_t> sources(kDecks, make_address_v4(kSimSource).to_uint());
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kConfiguredPort, sources));

    // Qt takes the graphics API only before the first QQuickWindow is created, so this has to come
    // ahead of the program's start.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kSimPort, kDecks, 90, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    // Taken before the unique_ptr is moved into the rig, because the steps still need to reach the
    // windows through it. It is valid only until `seams.ui` is reset.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    // The steps, each run by the poll once the one before it is done; a step returns true when done.
    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    // A step that finds a wrong result writes the reason here and returns true; returning false
    // would only ask for another poll.
    std::string& failure = steps.failure;
    std::size_t starts_before_close = 0;
    std::string saved_before_close;

    // The windows are looked up at each call, not stored, since the steps are added before the
    // program runs and has any window.
    const auto settings_window = [&] { return test::settings_window(*ui); };
    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };
    // True only when all four decks match; the first deck with another title ends the check.
    const auto decks_show_titles = [&] {
        windows::MainWindow& main = *ui->windows()->set().main;
        for (int k = 0; k < kDecks; ++k) {
            if (main.app_bridge().deck_or_empty(k).title().toStdString() != tracks[std::size_t(k)].title) {
                return false;
            }
        }
        return true;
    };

    step("the main window is up", [&] { return test::main_window_up(*ui); });
    test::add_open_settings(steps, *ui);
    step("the settings window shows the port", [&] {
        QQuickWindow* window = settings_window();
        QQuickItem* field = settings_item("port_field");
        return window != nullptr && window->isVisible() && field != nullptr &&
               field->property("text").toString() == QString::number(kConfiguredPort);
    });
    // The baseline for the deck check after Apply: with the titles already present, that later
    // step would prove nothing about the new port.
    step("no deck shows a title while the feed goes to another port", [&] { return !decks_show_titles(); });
    step("3651 typed into BRV Listen Port", [&] {
        // The text the field really holds is compared at once, so rejected or altered input is
        // reported here and not as decks that never fill.
        const QString shown = qm::test::type_over(settings_item("port_field"), std::to_string(kSimPort));
        if (shown != QString::number(kSimPort)) {
            failure = "the field shows " + shown.toStdString();
        }
        return true;
    });
    step("Apply clicked", [&] {
        click(settings_item("apply_button"));
        return true;
    });
    step("the decks show their titles", decks_show_titles);
    step("settings.json holds 3651, readable by its owner only", [&] {
        const auto json = read_json(settings_file);
        // Unparsable JSON or another port counts as not saved yet and is polled again; a missing
        // key reads as 0, which also never matches.
        if (json.is_discarded() || json.value("port", 0) != kSimPort) {
            return false;
        }
        // Once the port is there the mode is judged a single time. For example, 0644 differs from
        // the expected 0600 and is reported as "mode 644".
        const auto perms = fs::status(settings_file).permissions();
        if ((perms & fs::perms::all) != (fs::perms::owner_read | fs::perms::owner_write)) {
            failure =
                fmt::format("settings.json has mode {:o}", static_cast<unsigned>(perms & fs::perms::all));
        }
        return true;
    });
    step("the listener started twice: at start-up and on Apply",
         [&] { return count_of(qm::test::log_text(logs), kListenerStarted) >= 2; });
    step("a frame rate picked, then the window closed", [&] {
        // Both baselines are read before the pick and the close; read afterwards, they could
        // already contain the save or the restart that the next steps look for.
        starts_before_close = count_of(qm::test::log_text(logs), kListenerStarted);
        saved_before_close = qm::test::read_text(settings_file);
        QQuickItem* selector = settings_item("fps_selector");
        // The selector's method is called by name through the meta-object system, so renaming
        // `pick` still compiles and shows up only when the test runs.
        QMetaObject::invokeMethod(selector, "pick", Q_ARG(QVariant, QVariant(3)));
        settings_window()->close();
        return true;
    });
    step("settings.json holds the new frame rate", [&] {
        // Any change in the file's text ends the wait, and the port check makes sure that the save
        // on close kept the applied 3651.
        const std::string now = qm::test::read_text(settings_file);
        return now != saved_before_close && read_json(settings_file).value("port", 0) == kSimPort;
    });
    // A restart that must not happen cannot be polled for, so the starts are counted once, after
    // the window is hidden and a short wait.
    step("the window is hidden and the listener was not restarted", [&] {
        if (settings_window()->isVisible()) {
            return false;
        }
        // The log writer is behind by at most a few lines; give it a moment.
        QTest::qWait(300);
        const std::size_t starts = count_of(qm::test::log_text(logs), kListenerStarted);
        if (starts != starts_before_close) {
            failure =
                fmt::format("the listener started {} more times on close", starts - starts_before_close);
        }
        return true;
    });
    step("the decks still show their titles", decks_show_titles);

    const int status =
        test::run_program_steps(seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // The lambdas above hold `ui` and must not be called from here on; what follows uses only
    // files and collected text.
    seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                qm::test::read_text(scratch.path() / "feed-sim.log") + rig.err.str()));

    // The shutdown saves keep what Apply and the close saved.
    const auto saved = read_json(settings_file);
    // Read again after the program has ended, so a shutdown save that put back 3650 would fail
    // here.
    EXPECT_EQ(saved.value("port", 0), kSimPort);
}

} // namespace
} // namespace qm::app
