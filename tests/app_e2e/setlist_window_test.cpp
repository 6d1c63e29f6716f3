// The whole program in a private network namespace, as the operator works its Set List window: Set List
// clicked in the main window, Add, "Opener" typed with Return, 02 typed into the row's minutes with Return,
// a right click on the row's funnel and "Open in Cue Editor", which shows the cue editor on that title; the
// window closed by the window manager saves the setlist into project.ods, which the project reader and
// LibreOffice (when installed) read back as "Opener" at 00:02:00:00. On an X server of its own (the xvfb
// run) xdotool does the pointer and the keys, else key and mouse events.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/setlist_sheet.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/setlist/setlist_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr int kLimitMs = 60000;
constexpr const char* kTitle = "Opener";

// One gesture on an item: a click of `button` in its middle (none: no click), then, when `text` is given,
// every key selected first (`select_all`), the text typed and Return.
struct Gesture
{
    std::optional<Qt::MouseButton> button = Qt::LeftButton;
    std::optional<std::string> text;
    bool select_all = false;
};

TEST(SetlistWindowProgram, ATypedTitleAndMinutesReachProjectOdsAndTheRowOpensTheCueEditor)
{
    qm::test::TempDir scratch("qm-app-setlist");
    const bool own_x = qm::test::on_own_x_server();
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, {}));
    const fs::path project = folder / "project.ods";

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string& failure = steps.failure;
    std::string seen;
    std::unique_ptr<QProcess> acting;

    const auto setlist = [&] { return test::program_window<windows::SetlistWindow>(*ui, "setlist"); };
    const auto editor = [&] { return test::program_window<windows::CueEditorWindow>(*ui, "cue editor"); };
    // The window's rows as the program last filled them: each title with its start time's text.
    const auto entries = [&] {
        std::vector<std::string> out;
        windows::SetlistWindow* w = setlist();
        for (int row = 0; w != nullptr && row < w->rows().size(); ++row) {
            const controller::SetlistRow r = w->rows().value(row);
            out.push_back(r.title + " " + r.hours + ":" + r.minutes + ":" + r.seconds + ":" + r.frames);
        }
        return out;
    };
    // The gesture on `target`, with the event loop turning; true once done.
    const auto act = [&](QQuickItem* target, const Gesture& gesture) {
        if (acting) {
            if (acting->state() != QProcess::NotRunning) {
                return false;
            }
            if (acting->exitStatus() != QProcess::NormalExit || acting->exitCode() != 0) {
                failure = "xdotool failed: " + acting->readAllStandardError().toStdString();
            }
            acting.reset();
            return true;
        }
        if (target == nullptr) {
            failure = "no item to act on";
            return true;
        }
        const QPointF middle(target->width() / 2, target->height() / 2);
        if (!own_x) {
            QQuickWindow* window = target->window();
            if (gesture.button) {
                QTest::mouseClick(window, *gesture.button, Qt::NoModifier,
                                  target->mapToScene(middle).toPoint());
            }
            if (gesture.text) {
                if (gesture.select_all) {
                    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                }
                for (const char key : *gesture.text) {
                    QTest::keyClick(window, key);
                }
                QTest::keyClick(window, Qt::Key_Return);
            }
            return true;
        }
        const QPointF at = target->mapToGlobal(middle);
        QStringList script;
        if (gesture.button) {
            script << QStringLiteral("xdotool mousemove %1 %2 click %3 sleep 0.2")
                          .arg(int(at.x()))
                          .arg(int(at.y()))
                          .arg(*gesture.button == Qt::RightButton ? 3 : 1);
        }
        if (gesture.text) {
            if (gesture.select_all) {
                script << QStringLiteral("xdotool key ctrl+a");
            }
            // xdotool's type takes every word after it as text: the Return is a call of its own.
            script
                << QStringLiteral("xdotool type --delay 30 '%1'").arg(QString::fromStdString(*gesture.text))
                << QStringLiteral("xdotool key Return");
        }
        acting = std::make_unique<QProcess>();
        acting->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.join(QStringLiteral(" && "))});
        return false;
    };
    const auto row_item = [&](const char* name) -> QQuickItem* {
        QQuickItem* row = test::window_item(*ui, "setlist", QStringLiteral("SetlistRow"));
        return qm::test::find_item(row, QString::fromLatin1(name));
    };

    step("the main window is up", [&] { return test::main_window_up(*ui) && setlist() != nullptr; });
    step("Set List clicked in the main window", [&] {
        QQuickWindow* main = test::main_window(*ui);
        main->requestActivate();
        return act(qm::test::find_item(main->contentItem(), QStringLiteral("setlist_button")), {});
    });
    step("the Set List window is shown and active", [&] {
        windows::SetlistWindow* w = setlist();
        w->window()->requestActivate();
        seen = fmt::format("shown {}", w->is_visible());
        return w->is_visible() && w->window()->isExposed() && QGuiApplication::focusWindow() == w->window();
    });
    step("Add clicked",
         [&] { return act(test::window_item(*ui, "setlist", QStringLiteral("add_button")), {}); });
    step("the new row's title has the keyboard focus", [&] {
        QQuickItem* title = row_item("title_input");
        seen = fmt::format("rows {}", fmt::join(entries(), ", "));
        return title != nullptr && title->hasActiveFocus();
    });
    step("\"Opener\" typed, then Return", [&] {
        return act(row_item("title_input"), {std::nullopt, std::string(kTitle), false});
    });
    step("the title is stored", [&] {
        seen = fmt::format("rows {}", fmt::join(entries(), ", "));
        return entries() == std::vector<std::string>{"Opener 00:00:00:00"};
    });
    step("02 typed into the minutes, then Return", [&] {
        return act(row_item("minutes_input"), {Qt::LeftButton, std::string("02"), true});
    });
    step("the offset is two minutes", [&] {
        seen = fmt::format("rows {}", fmt::join(entries(), ", "));
        return entries() == std::vector<std::string>{"Opener 00:02:00:00"} &&
               row_item("minutes_input") != nullptr &&
               row_item("minutes_input")->property("text").toString() == QStringLiteral("02");
    });
    step("a right click on the row's funnel", [&] {
        return act(row_item("filter_cell"), {Qt::RightButton, std::nullopt, false});
    });
    QPointer<QQuickItem> open_entry;
    step("\"Open in Cue Editor\" clicked in the row's menu", [&] {
        // Once xdotool is clicking, the menu closes under it: the entry found first is the one acted on.
        if (acting) {
            return act(open_entry.data(), {});
        }
        const QList<int> open = setlist()->host().popups().open_ids();
        seen = fmt::format("{} popups open", open.size());
        if (open.isEmpty()) {
            return false;
        }
        QQuickItem* menu = setlist()->host().popups().item(open.last());
        if (menu == nullptr || menu->objectName() != QStringLiteral("SetlistRowMenu")) {
            return false;
        }
        open_entry = qm::test::find_item(menu, QStringLiteral("open_entry"));
        return act(open_entry.data(), {});
    });
    step("the cue editor shows the title", [&] {
        windows::CueEditorWindow* w = editor();
        seen = w != nullptr ? fmt::format("cue editor shown {}, title '{}'", w->is_visible(),
                                          w->track_title().toStdString())
                            : "no cue editor";
        return w != nullptr && w->is_visible() && w->track_title() == QString::fromLatin1(kTitle) &&
               setlist()->host().popups().open_ids().isEmpty();
    });
    step("the window closed by the window manager", [&] {
        if (fs::exists(project) && !project::load_setlist_sheet(project, 25.0).titles().empty()) {
            failure = "project.ods held the setlist before the window closed";
            return true;
        }
        setlist()->window()->close();
        return true;
    });
    step("the window is hidden and project.ods holds the entry", [&] {
        if (setlist()->is_visible() || !fs::exists(project)) {
            return false;
        }
        const project::Setlist saved = project::load_setlist_sheet(project, 25.0);
        seen = fmt::format("project.ods titles {}", fmt::join(saved.titles(), ", "));
        return saved.titles() == std::vector<std::string>{kTitle} &&
               saved.offsets() == std::vector<double>{120.0};
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    ASSERT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + rig.err.str() + qm::test::log_text(folder / "logs")));

    // LibreOffice's reading of the saved sheet, when it is installed.
    const fs::path out = qm::test::fresh_test_output_dir("setlist-window-program");
    const auto soffice =
        qm::test::run_to_end({"soffice", "-env:UserInstallation=file://" + (out / "lo-profile").string(),
                              "--headless", "--norestore", "--convert-to",
                              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                              "--outdir", out.string(), project.string()},
                             out / "soffice.log", std::chrono::seconds(120));
    if (!soffice || soffice->exit_code != 0) {
        GTEST_SKIP() << "LibreOffice did not convert project.ods";
    }
    EXPECT_EQ(qm::test::read_text(out / "project-setlist.csv"), "Track,Timecode\nOpener,00:02:00:00\n");
}

} // namespace
} // namespace qm::app
