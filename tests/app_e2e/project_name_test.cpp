// The whole program with a project.ods and a state.json of another project name, fed by the feed simulator
// in a private network namespace: the name typed into the main window's project field and committed with
// Return goes out in the leader packets sent to the feed group and is, after SIGTERM, in both state.json
// and project.ods's meta sheet, the rest of state.json kept; LibreOffice, when it is installed, reads the
// name from the saved meta sheet.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/leader_capture.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/project_metadata.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quick_items.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 20000;
constexpr const char* kTypedName = "Encore Night 26";
constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr std::uint16_t kOscPort = 8000;

TEST(ProjectNameE2e, TheTypedNameIsKeptInStateAndProject)
{
    qm::test::TempDir scratch("qm-app-project-name");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    // Leader packets go out as the live deck's timecode moves: deck 1, chosen over OSC, with the simulator
    // playing it. Without the simulator only the files are checked.
    const bool fed = qm::test::python_has_msgpack(scratch.path());
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(2, boost::asio::ip::make_address_v4(kSimSource).to_uint())));
    Settings settings;
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOscPort, settings));
    const fs::path project = folder / "project.ods";
    project::save_project_metadata_sheet(project::ProjectMetadata("Opening Set"), project);
    AppStateFile state = load_app_state(folder / "state.json");
    state.project_name = "Opening Set";
    state.chat_username = "booth";
    ASSERT_TRUE(save_app_state(state, folder / "state.json"));

    test::LeaderCapture leaders(kFeedPort);
    std::optional<qm::test::ChildProcess> simulator;
    if (fed) {
        simulator =
            qm::test::start_steady_feed_sim(kListenIp, kFeedPort, 2, 60, scratch.path() / "feed-sim.log");
        ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;
    }

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    // SIGTERM ends the event loop, as it does for the program, and the shutdown saves run.
    rig.seams.own_quit_signals = true;

    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    // How many leader packets carry `name`.
    const auto sent = [&](const char* name) {
        const auto packets = leaders.leaders();
        return std::count_if(packets.begin(), packets.end(),
                             [&](const feed::Bytes& data) { return test::carries(data, name); });
    };
    // Deck 1 is chosen live every half second (the OSC input may not listen yet): one packet goes out as
    // the feed starts, the others only while the live deck's timecode moves.
    std::chrono::steady_clock::time_point selected;
    const auto select_deck = [&] {
        if (std::chrono::steady_clock::now() - selected > std::chrono::milliseconds(500)) {
            selected = std::chrono::steady_clock::now();
            (void)qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"});
        }
    };
    if (fed) {
        steps.add("leader packets carry the loaded name", [&] {
            select_deck();
            return sent("Opening Set") >= 3;
        });
    }
    steps.add("the name typed and Return pressed", [&] {
        QQuickItem* field =
            qm::test::find_item(test::main_window(*ui)->contentItem(), QStringLiteral("project_name_field"));
        if (field == nullptr || !field->isVisible()) {
            return false;
        }
        const QString shown = qm::test::type_over(field, kTypedName);
        if (shown != QString::fromUtf8(kTypedName)) {
            failure = fmt::format("the field shows \"{}\"", shown.toStdString());
            return true;
        }
        QTest::keyClick(field->window(), Qt::Key_Return);
        return true;
    });
    if (fed) {
        steps.add("a leader packet carries the typed name", [&] { return sent(kTypedName) > 0; });
    }
    steps.add("SIGTERM", [&] {
        ::kill(::getpid(), SIGTERM);
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, rig.err.str()));

    const AppStateFile saved = load_app_state(folder / "state.json");
    EXPECT_EQ(saved.project_name, kTypedName);
    EXPECT_EQ(saved.chat_username, "booth");
    EXPECT_EQ(project::load_project_metadata(project)->project_name(), kTypedName);

    // Every sheet converted to CSV, one file per sheet named after it.
    const fs::path out = qm::test::fresh_test_output_dir("project-name-program");
    const auto soffice =
        qm::test::run_to_end({"soffice", "-env:UserInstallation=file://" + (out / "lo-profile").string(),
                              "--headless", "--norestore", "--convert-to",
                              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                              "--outdir", out.string(), project.string()},
                             out / "soffice.log", std::chrono::seconds(120));
    if (!soffice || soffice->exit_code != 0) {
        GTEST_SKIP() << "LibreOffice did not convert project.ods";
    }
    EXPECT_EQ(qm::test::read_text(out / "project-meta.csv"),
              fmt::format("Key,Value\nproject_name,{}\n", kTypedName));
}

} // namespace
} // namespace qm::app
