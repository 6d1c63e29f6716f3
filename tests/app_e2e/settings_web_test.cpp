// The whole program with its settings window's Web page: the user turns the web server on, types 8443
// into "Webserver Port", picks "Deck Grid" for the web viewer and clicks Apply. The restart starts the
// web server on 8443, which serves the page over TLS with the certificate made at start-up, and
// settings.json holds the three values.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/https_fetch.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kNewPort = 8443;
constexpr int kLimitMs = 30000;
constexpr const char* kWebServerStarted = "Started web server on port ";

using qm::test::click;
using qm::test::find_item;
using test::read_json;

// The tile of the choice row `row` that shows `label`.
QQuickItem* choice_tile(QQuickItem* row, const QString& label)
{
    return test::choice_tile(row != nullptr ? find_item(row, QStringLiteral("row_choice")) : nullptr, label);
}

TEST(SettingsWeb, WebServerTurnedOnWithItsPortAndViewerModeFromThePage)
{
    qm::test::TempDir scratch("qm-app-e2e-settings-web");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    const fs::path logs = folder / "logs";
    const fs::path certificate = folder / "webserver-cert.pem";
    fs::create_directories(folder);
    Settings settings = default_settings();
    settings.ip = "127.0.0.1";
    ASSERT_FALSE(settings.webserver_enabled);
    ASSERT_EQ(settings.webserver_port, 8080);
    ASSERT_EQ(settings.webviewer_mode, 0);
    ASSERT_TRUE(save_settings(settings, settings_file));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    test::ProgramSteps steps;
    bool timed_out = false;

    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };

    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    test::add_open_settings(steps, *ui, "the Web tab chosen", "tab_7");
    // Once the page is laid out: the port field at the right of its row, the choices side by side.
    steps.add("the Web page shows the web server off on 8080", [&] {
        QQuickItem* row = settings_item("webserver_enabled_row");
        QQuickItem* field = settings_item("webserver_port_edit");
        QQuickItem* big = choice_tile(settings_item("webviewer_mode_row"), QStringLiteral("Big Display"));
        QQuickItem* grid = choice_tile(settings_item("webviewer_mode_row"), QStringLiteral("Deck Grid"));
        return row != nullptr && field != nullptr && big != nullptr && grid != nullptr && field->x() > 0 &&
               grid->x() > big->x() && big->width() > 0 &&
               find_item(row, QStringLiteral("SettingToggle"))->property("label").toString() == "Disabled" &&
               field->property("text").toString() == "8080";
    });
    steps.add("the web server turned on", [&] {
        QQuickItem* toggle =
            find_item(settings_item("webserver_enabled_row"), QStringLiteral("SettingToggle"));
        click(toggle);
        if (toggle->property("label").toString() != "Enabled") {
            steps.failure = "the toggle shows " + toggle->property("label").toString().toStdString();
        }
        return true;
    });
    steps.add("8443 typed into Webserver Port", [&] {
        const QString shown =
            qm::test::type_over(settings_item("webserver_port_edit"), std::to_string(kNewPort));
        if (shown != QString::number(kNewPort)) {
            steps.failure = "the field shows " + shown.toStdString();
        }
        return true;
    });
    steps.add("\"Deck Grid\" pressed", [&] {
        QQuickItem* row = settings_item("webviewer_mode_row");
        click(choice_tile(row, QStringLiteral("Deck Grid")));
        if (find_item(row, QStringLiteral("row_choice"))->property("current_value").toInt() != 1) {
            steps.failure = "the press did not reach the \"Deck Grid\" tile";
        }
        return true;
    });
    steps.add("Apply clicked", [&] {
        click(settings_item("apply_button"));
        return true;
    });
    steps.add("settings.json holds the web server on 8443 with the deck grid", [&] {
        const auto json = read_json(settings_file);
        return !json.is_discarded() && json.value("webserver_enabled", false) &&
               json.value("webserver_port", 0) == kNewPort && json.value("webviewer_mode", -1) == 1;
    });
    steps.add("the log says the web server started on 8443", [&] {
        return qm::test::log_text(logs).find(fmt::format("{}{}", kWebServerStarted, kNewPort)) !=
               std::string::npos;
    });
    // The restart logs its line before the server binds: until then curl finds nothing listening (7).
    std::optional<qm::test::HttpsReply> page;
    steps.add("curl fetches the page on 8443, trusting the certificate made at start-up alone", [&] {
        page = qm::test::https_fetch(fmt::format("https://127.0.0.1:{}/", kNewPort), certificate, "GET",
                                     std::chrono::seconds(5));
        return !page || page->curl_exit != 7;
    });

    const int status =
        test::run_program_steps(seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, qm::test::log_text(logs) + rig.err.str()));

    ASSERT_TRUE(page) << "curl did not run";
    EXPECT_EQ(page->curl_exit, 0) << page->error;
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->header("content-type"), "text/html");
    EXPECT_EQ(page->header("cache-control"), std::nullopt);
    EXPECT_TRUE(page->body == qm::test::read_bytes(qm::test::binary_dir() / "src/web/page/index.html"))
        << page->body.size() << " bytes";

    // The web server did not run before Apply: the settings had it off.
    EXPECT_EQ(qm::test::count_of(qm::test::log_text(logs), kWebServerStarted), 1U)
        << qm::test::log_text(logs);
}

// The program on a fresh folder for the Web page's room code: settings with sharing on or off, `code` as
// the stored room code file, Qt on the software renderer.
struct RoomCodeProgram
{
    RoomCodeProgram(const char* scratch_name, bool sharing_on, const std::string& code)
        : scratch(scratch_name), folder(scratch.path() / "QuillmarshViewerPro"),
          code_file(folder / "sklane_code.txt"), logs(folder / "logs")
    {
        fs::create_directories(folder);
        Settings settings = default_settings();
        settings.ip = "127.0.0.1";
        settings.sklane_enabled = sharing_on;
        saved = save_settings(settings, folder / "settings.json").has_value();
        qm::test::write_text(code_file, code);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto qt_ui = std::make_unique<QtUi>();
        ui = qt_ui.get();
        rig = std::make_unique<test::TestSeams>(scratch.path(), make_program_services(), std::move(qt_ui));
    }

    QQuickItem* settings_item(const char* name) const { return test::settings_item(*ui, name); }
    std::string shown_code() const
    {
        QQuickItem* text = settings_item("sklane_code_text");
        return text != nullptr ? text->property("text").toString().toStdString() : std::string();
    }
    // Clicks "Regenerate Code" once the page is laid out (the button's row below the role's); false
    // until then.
    bool click_regenerate() const
    {
        QQuickItem* button = settings_item("regenerate_code_button");
        QQuickItem* role = settings_item("sklane_role_row");
        if (button->width() <= 0 || role == nullptr ||
            button->mapToScene(QPointF(0, 0)).y() <= role->mapToScene(QPointF(0, 0)).y()) {
            return false;
        }
        click(button);
        return true;
    }

    qm::test::TempDir scratch;
    fs::path folder;
    fs::path code_file;
    fs::path logs;
    bool saved = false; // the settings file was written
    QtUi* ui = nullptr;
    std::unique_ptr<test::TestSeams> rig;
};

bool all_digits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With sharing off, "Regenerate Code" on the Web page saves a new code over sklane_code.txt and shows
// it; nothing is stopped or started.
TEST(SettingsWeb, RegenerateCodeWhileSharingIsOffChangesTheFileAndTheShownCodeOnly)
{
    ASSERT_FALSE(default_settings().sklane_enabled);
    RoomCodeProgram program("qm-app-e2e-settings-regenerate", false, " 11111111\n");
    ASSERT_TRUE(program.saved);
    ProgramSeams& seams = program.rig->seams;
    QtUi* ui = program.ui;

    test::ProgramSteps steps;
    bool timed_out = false;
    std::string regenerated;

    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    test::add_open_settings(steps, *ui, "the Web tab chosen", "tab_7");
    steps.add("the Web page shows the stored code", [&] {
        return program.shown_code() == "11111111" &&
               program.settings_item("regenerate_code_button") != nullptr;
    });
    steps.add("\"Regenerate Code\" clicked", [&] { return program.click_regenerate(); });
    steps.add("the page shows a new 8-digit code, the one saved", [&] {
        regenerated = program.shown_code();
        return regenerated != "11111111" && regenerated.size() == 8 &&
               qm::test::read_text(program.code_file) == regenerated;
    });

    const int status =
        test::run_program_steps(seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    seams.ui.reset();
    const std::string log = qm::test::log_text(program.logs);
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, log + program.rig->err.str()));
    EXPECT_TRUE(all_digits(regenerated)) << regenerated;
    EXPECT_EQ(qm::test::count_of(log, "StopSkerrowlane received"), 0U) << log;
    EXPECT_EQ(qm::test::count_of(log, "StartSkerrowlane received"), 0U) << log;
}

// With sharing on and the hand-edited code "my room", which names no host, the page shows that code and no
// node hears from the rig. "Regenerate Code" then stops the client and starts it on a new 8-digit code:
// once the namespace's hosts file (netns-run's QM_NETNS_HOSTS) names its room host, the test node on
// 127.0.0.5:443 is reached with that host as the server name.
TEST(SettingsWeb, RegenerateCodeWhileSharingIsOnMovesTheClientToTheNewRoom)
{
    const char* hosts_file = std::getenv("QM_NETNS_HOSTS");
    if (hosts_file == nullptr) {
        GTEST_SKIP() << "needs netns-run's QM_NETNS_HOSTS";
    }
    const std::string domain(sharing::kSharingDomain);
    const auto write_hosts = [&](const std::string& room_host) {
        // Written in place: the namespace's /etc/hosts is this very file.
        std::ofstream(hosts_file, std::ios::trunc)
            << "127.0.0.1 localhost\n"
            << (room_host.empty() ? "" : "127.0.0.5 " + room_host + "\n");
    };
    write_hosts("");
    auto pki = qm::test::TestPki::make(domain);
    ASSERT_TRUE(pki) << "make-test-pki failed";
    auto node = qm::test::NodeProcess::start({{"listen", "127.0.0.5:443"}, {"log_packets", true}}, *pki);
    ASSERT_TRUE(node) << "the test node did not start";
    ASSERT_EQ(setenv("SSL_CERT_FILE", pki->file("ca.pem").c_str(), 1), 0);

    RoomCodeProgram program("qm-app-e2e-settings-regenerate-on", true, "my room\n");
    ASSERT_TRUE(program.saved);
    ProgramSeams& seams = program.rig->seams;
    QtUi* ui = program.ui;
    const fs::path& logs = program.logs;

    test::ProgramSteps steps;
    bool timed_out = false;
    const auto node_saw = [&](const std::string& event) {
        (void)node->events_within(std::chrono::milliseconds(20));
        return std::any_of(node->seen.begin(), node->seen.end(),
                           [&](const nlohmann::json& e) { return e.value("event", "") == event; });
    };
    std::string regenerated;

    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    steps.add("the client tried the room of \"my room\" and waits to retry", [&] {
        return qm::test::log_text(logs).find("skerrowlane room path down (my room." + domain) !=
               std::string::npos;
    });
    test::add_open_settings(steps, *ui, "the Web tab chosen", "tab_7");
    steps.add("the Web page shows \"my room\"", [&] {
        return program.shown_code() == "my room" &&
               program.settings_item("regenerate_code_button") != nullptr;
    });
    steps.add("nothing reached the node", [&] {
        if (node_saw("packet")) {
            steps.failure = "the node got a packet for \"my room\"";
        }
        return true;
    });
    steps.add("\"Regenerate Code\" clicked", [&] { return program.click_regenerate(); });
    steps.add("the page shows a new 8-digit code, the one saved", [&] {
        regenerated = program.shown_code();
        if (regenerated == "my room" || regenerated.size() != 8 ||
            qm::test::read_text(program.code_file) != regenerated) {
            return false;
        }
        write_hosts(regenerated + "." + domain);
        return true;
    });
    steps.add("the node is reached under the new room host", [&] { return node_saw("handshake"); });

    const int status =
        test::run_program_steps(seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    seams.ui.reset();
    unsetenv("SSL_CERT_FILE");
    const std::string log = qm::test::log_text(logs);
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, log + program.rig->err.str()));
    EXPECT_TRUE(all_digits(regenerated)) << regenerated;
    // The start-up's start, then the stop and the start of Regenerate Code, in that order.
    EXPECT_EQ(qm::test::count_of(log, "StartSkerrowlane received"), 2U) << log;
    EXPECT_EQ(qm::test::count_of(log, "StopSkerrowlane received"), 1U) << log;
    const auto stop = log.find("StopSkerrowlane received");
    EXPECT_LT(log.find("StartSkerrowlane received"), stop);
    EXPECT_NE(log.find("StartSkerrowlane received", stop), std::string::npos) << log;
    const auto handshake = std::find_if(node->seen.begin(), node->seen.end(), [](const nlohmann::json& e) {
        return e.value("event", "") == "handshake";
    });
    ASSERT_NE(handshake, node->seen.end());
    EXPECT_EQ(handshake->at("sni"), regenerated + "." + domain);
    write_hosts("");
}

} // namespace
} // namespace qm::app
