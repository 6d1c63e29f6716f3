// The whole program with the MCP server in Simple mode, reached by the MCP SDK's own client (Node, over
// socat): initialize and four tools; Advanced applied on the Look/Feel page, then eleven tools on the
// same connection; an add_cue shows in the cue list window and is in project.ods after SIGTERM.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "project/cue_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::test::click;
using qm::test::find_item;
using test::choice_tile;

// The program runs in this process while the SDK client runs as a child, and a list of steps
// polled on the UI thread interleaves the two. Each line the client prints is matched against the
// one expected at that point, so the order of the steps is also the order of the conversation. The
// gate file, whose path the client gets as an argument, is written once Apply has been clicked.
// The saved sheet is checked after the program has returned.
constexpr int kLimitMs = 60000;

TEST(McpSdkClient, ListsAddsAndFollowsApplyOnTheWholeProgram)
{
    qm::test::TempDir scratch("qm-app-mcp");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path project = folder / "project.ods";
    const fs::path gate = scratch.path() / "applied";
    fs::create_directories(folder);
    Settings settings = default_settings();
    settings.ip = "127.0.0.1";
    settings.mcp_mode = 1;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    const fs::path client_script = qm::test::binary_dir() / "tests/mcp/client/sdk_client.mjs";
    ASSERT_TRUE(fs::exists(client_script))
        << client_script << " (the mcp_sdk_client_install fixture copies it)";

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    // Kept because ownership moves into the rig on the next line. The steps use this pointer, and
    // it is valid until the rig's ui is reset after the run.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    // SIGTERM ends the event loop, as it does for the program, and the shutdown saves run.
    rig.seams.own_quit_signals = true;

    test::ProgramSteps steps;
    // An alias of the step list's own failure text: a step that fills it ends the run without
    // waiting for the time limit.
    std::string& failure = steps.failure;
    bool timed_out = false;
    std::optional<qm::test::ChildProcess> client;
    std::vector<std::string> said;
    // The client's next line, once it has written it.
    const auto client_said = [&](const std::string& expected) {
        // The short wait keeps the UI thread free between polls; with no line yet, the step
        // returns false and is tried again.
        if (auto line = client->read_line(20ms)) {
            said.push_back(*line);
            if (*line != expected) {
                failure = fmt::format("the client said \"{}\", not \"{}\"", *line, expected);
            }
            return true;
        }
        return false;
    };
    const auto cue_list = [&] { return test::program_window<windows::CueListWindow>(*ui, "cue list"); };

    steps.add("the main window is up", [&] { return ui->windows() != nullptr && ui->windows()->set().main; });
    // A client that cannot be started fails here, so the later steps can dereference the optional
    // without checking it.
    steps.add("the SDK client started", [&] {
        client = qm::test::ChildProcess::start({"node", client_script.string(), gate.string()});
        if (!client) {
            failure = "node cannot be started";
        }
        return true;
    });
    steps.add("the client initialized", [&] { return client_said("server quillmarsh-viewer"); });
    steps.add("four tools in Simple mode", [&] { return client_said("tools 4"); });
    test::add_open_settings(steps, *ui, "the Look/Feel tab chosen", "tab_8");
    steps.add("MCP Server \"Advanced\" pressed", [&] {
        QQuickItem* tile = choice_tile(test::settings_item(*ui, "mcp_choice"), QStringLiteral("Advanced"));
        // A tile without a width has not been laid out yet, so a click would have nothing to land
        // on; the next poll tries again.
        if (tile == nullptr || tile->width() <= 0) {
            return false;
        }
        click(tile);
        // The run starts with mcp_mode 1, and Advanced is value 2. Until the row reports 2, the
        // step stays due and clicks again on the next poll.
        return test::settings_item(*ui, "mcp_choice")->property("current_value").toInt() == 2;
    });
    steps.add("Apply clicked", [&] {
        click(test::settings_item(*ui, "apply_button"));
        // Written after the click in the same step, so the file cannot exist before Apply was
        // pressed.
        qm::test::write_text(gate, "applied");
        return true;
    });
    steps.add("eleven tools after Apply", [&] { return client_said("tools 11"); });
    steps.add("add_cue answered", [&] {
        return client_said("add_cue false Added cue at 12.500s to \"MCP Song\" (1 cue(s) on this track).");
    });
    steps.add("Cuelist clicked in the main window", [&] {
        QQuickItem* button =
            find_item(test::main_window(*ui)->contentItem(), QStringLiteral("cuelist_button"));
        if (button == nullptr) {
            failure = "the main window has no cuelist_button";
            return true;
        }
        click(button);
        return true;
    });
    steps.add("the cue shows in the cue list window", [&] {
        windows::CueListWindow* w = cue_list();
        if (w == nullptr || !w->is_visible()) {
            return false;
        }
        const auto& rows = w->rows().rows();
        // 12.5 has an exact binary form, so comparing the float with == is sound here and for the
        // saved time below.
        return rows.size() == 1 && rows[0].track == "MCP Song" && rows[0].time == 12.5F;
    });
    // Only exit status 0 completes this step; a client still running leaves it waiting.
    steps.add("the client ended", [&] { return client->wait_exit(20ms) == 0; });
    steps.add("SIGTERM", [&] {
        ::kill(::getpid(), SIGTERM);
        // As this is the last step, the poll also closes the main window right after the signal is
        // sent.
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // Destroys the windows, so the ui pointer and the lambdas that use it must not be used after
    // this.
    rig.seams.ui.reset();
    std::string context = fmt::format("(client said: {})\n", fmt::join(said, " | "));
    if (client) {
        // Whatever the client printed after its last matched line goes into the failure message.
        context += client->read_all(1s);
    }
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, context + rig.err.str()));

    // The shutdown's saves keep the cue.
    const project::CueList saved = project::load_cuelist_sheet(project);
    const auto* cues = saved.cues_for_track("MCP Song");
    ASSERT_NE(cues, nullptr);
    ASSERT_EQ(cues->size(), 1U);
    EXPECT_EQ(cues->front().time, 12.5);
    EXPECT_EQ(cues->front().label, "");
}

} // namespace
} // namespace qm::app
