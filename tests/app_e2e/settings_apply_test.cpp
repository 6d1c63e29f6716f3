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

constexpr std::uint16_t kConfiguredPort = 3650;
constexpr std::uint16_t kSimPort = 3651;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
constexpr int kLimitMs = 30000;
constexpr const char* kListenerStarted = "Started BRV Listener on";

QQuickItem* find_item(QQuickItem* item, const QString& name)
{
    if (item == nullptr || item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// A left click in the middle of an item, as the window system delivers it.
void click(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

using qm::test::count_of;

nlohmann::json read_json(const fs::path& file)
{
    return nlohmann::json::parse(qm::test::read_text(file), nullptr, false);
}

TEST(SettingsApply, TypedPortAppliedFromTheWindowRestartsTheFeedAndCloseOnlySaves)
{
    qm::test::TempDir scratch("qm-app-e2e-settings");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    const fs::path logs = folder / "logs";
    std::vector<std::uint32_t> sources(kDecks, make_address_v4(kSimSource).to_uint());
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kConfiguredPort, sources));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kSimPort),
         "--decks", std::to_string(kDecks), "--mode", "steady", "--duration", "90"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    // The steps, each run by the poll once the one before it is done; a step returns true when done.
    std::vector<std::string> step_names;
    std::vector<std::function<bool()>> steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        step_names.push_back(std::move(name));
        steps.push_back(std::move(body));
    };
    std::size_t at = 0;
    bool timed_out = false;
    std::string failure;
    std::size_t starts_before_close = 0;
    std::string saved_before_close;

    const auto settings_window = [&]() -> QQuickWindow* {
        windows::Windows* w = ui->windows();
        auto* settings =
            w != nullptr ? static_cast<windows::SettingsWindow*>(w->set().find("settings")) : nullptr;
        return settings != nullptr ? settings->window() : nullptr;
    };
    const auto settings_item = [&](const char* name) -> QQuickItem* {
        QQuickWindow* window = settings_window();
        return window != nullptr ? find_item(window->contentItem(), QString::fromLatin1(name)) : nullptr;
    };
    const auto decks_show_titles = [&] {
        windows::MainWindow& main = *ui->windows()->set().main;
        for (int k = 0; k < kDecks; ++k) {
            if (main.app_bridge().deck_or_empty(k).title().toStdString() != tracks[std::size_t(k)].title) {
                return false;
            }
        }
        return true;
    };

    step("the main window is up", [&] { return ui->windows() != nullptr && ui->windows()->set().main; });
    step("Ctrl+, opens Settings", [&] {
        QQuickWindow* main = ui->windows()->set().main->host().window();
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        return true;
    });
    step("the settings window shows the port", [&] {
        QQuickWindow* window = settings_window();
        QQuickItem* field = settings_item("port_field");
        return window != nullptr && window->isVisible() && field != nullptr &&
               field->property("text").toString() == QString::number(kConfiguredPort);
    });
    step("no deck shows a title while the feed goes to another port", [&] { return !decks_show_titles(); });
    step("3651 typed into BRV Listen Port", [&] {
        QQuickItem* field = settings_item("port_field");
        settings_window()->requestActivate();
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const char key : std::to_string(kSimPort)) {
            QTest::keyClick(settings_window(), key);
        }
        if (field->property("text").toString() != QString::number(kSimPort)) {
            failure = "the field shows " + field->property("text").toString().toStdString();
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
        if (json.is_discarded() || json.value("port", 0) != kSimPort) {
            return false;
        }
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
        starts_before_close = count_of(qm::test::log_text(logs), kListenerStarted);
        saved_before_close = qm::test::read_text(settings_file);
        QQuickItem* selector = settings_item("fps_selector");
        QMetaObject::invokeMethod(selector, "pick", Q_ARG(QVariant, QVariant(3)));
        settings_window()->close();
        return true;
    });
    step("settings.json holds the new frame rate", [&] {
        const std::string now = qm::test::read_text(settings_file);
        return now != saved_before_close && read_json(settings_file).value("port", 0) == kSimPort;
    });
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

    const auto poll = [&] {
        while (at < steps.size() && failure.empty() && steps[at]()) {
            ++at;
        }
        if (at < steps.size() && failure.empty()) {
            return false;
        }
        ui->windows()->set().main->host().window()->close();
        return true;
    };
    const int status = test::run_program_polling(seams, std::chrono::milliseconds(kLimitMs), poll, timed_out);
    seams.ui.reset();
    const std::string waiting = at < step_names.size() ? step_names[at] : "nothing";
    EXPECT_TRUE(failure.empty()) << failure << " (at: " << waiting << ")";
    EXPECT_FALSE(timed_out) << "waiting for: " << waiting << "\n"
                            << qm::test::read_text(scratch.path() / "feed-sim.log") << rig.err.str();
    EXPECT_EQ(at, steps.size()) << "waiting for: " << waiting;
    EXPECT_EQ(status, timed_out ? 1 : 0) << rig.err.str();

    // The shutdown saves keep what Apply and the close saved.
    const auto saved = read_json(settings_file);
    EXPECT_EQ(saved.value("port", 0), kSimPort);
}

} // namespace
} // namespace qm::app
