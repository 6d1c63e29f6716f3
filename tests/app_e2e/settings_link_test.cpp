// The whole program with a recording xdg-open first on PATH: the link of the Web page's address help,
// clicked, reaches the launcher as its one argument; when the launcher fails, the log names the address
// and the launcher's status.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 30000;
constexpr const char* kAddress = "https://localhost:8080";

// A point of the text item over its link, in the item's coordinates; none while it has no link drawn.
std::optional<QPointF> link_point(QQuickItem* text)
{
    for (int y = 1; y < static_cast<int>(text->height()); y += 3) {
        for (int x = 1; x < static_cast<int>(text->width()); x += 3) {
            QString link;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (!link.isEmpty()) {
                return QPointF(x, y);
            }
        }
    }
    return std::nullopt;
}

TEST(SettingsLink, TheHelpLinkGoesToTheLauncherAndItsFailureIsLogged)
{
    qm::test::TempDir scratch("qm-app-e2e-settings-link");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path logs = folder / "logs";
    fs::create_directories(folder);
    ASSERT_TRUE(save_settings(default_settings(), folder / "settings.json"));

    // xdg-open records its arguments and exits with the status the test leaves in `status`.
    const fs::path bin = scratch.path() / "bin";
    const fs::path record = scratch.path() / "xdg-open.args";
    const fs::path status_file = scratch.path() / "status";
    qm::test::write_text(status_file, "0");
    qm::test::write_text(bin / "xdg-open",
                         fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{}'\nexit $(/bin/cat '{}')\n",
                                     record.string(), status_file.string()));
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    // Clicks once the link has stood at the same place of the window for two polls (the page is laid out).
    std::optional<QPoint> last_seen;
    const auto click_link = [&] {
        QQuickItem* help = test::settings_item(*ui, "webserver_address_help");
        const auto point = help != nullptr && help->isVisible() ? link_point(help) : std::nullopt;
        if (!point) {
            last_seen.reset();
            return false;
        }
        const QPoint at = help->mapToScene(*point).toPoint();
        if (last_seen != at) {
            last_seen = at;
            return false;
        }
        last_seen.reset();
        QTest::mouseClick(help->window(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    };
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    test::add_open_settings(steps, *ui, "the Web tab chosen", "tab_7");
    steps.add("the help line's link clicked", click_link);
    steps.add("the launcher got the address as its one argument", [&] {
        const std::string got = qm::test::read_text(record);
        if (!got.empty() && got != std::string(kAddress) + "\n") {
            failure = fmt::format("xdg-open got \"{}\"", got);
        }
        return !got.empty();
    });
    steps.add("the link clicked with a failing launcher", [&] {
        qm::test::write_text(status_file, "4");
        return click_link();
    });
    const std::string failed =
        fmt::format("Failed to open URL {0}: Launcher xdg-open {0} failed with 4", kAddress);
    steps.add("the log names the address and the status",
              [&] { return qm::test::log_text(logs).find(failed) != std::string::npos; });
    steps.add("the main window closed", [&] {
        test::main_window(*ui)->close();
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, qm::test::log_text(logs) + rig.err.str()));
    EXPECT_EQ(qm::test::read_text(record), fmt::format("{0}\n{0}\n", kAddress));
}

} // namespace
} // namespace qm::app
