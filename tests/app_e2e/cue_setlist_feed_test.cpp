// The whole program fed by the feed simulator in a private network namespace, with a project.ods
// holding cues and a setlist offset for a simulated track: the deck shows both, the live deck chosen
// over OSC fires its cues into the main window and the cue window, and a cue recorded over OSC is in
// project.ods after the shutdown saves, every stored id kept. The project name of the "meta" sheet is
// in the main window and in the leader packets sent to the feed group.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/leader_capture.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed/codec/brv_decode.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/cue_sheet.hpp"
#include "project/project_metadata.hpp"
#include "project/setlist_sheet.hpp"
#include "scripting/scripts_sheet.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/lo_capture.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
// Resolume's default input port, which the resolume module targets until setTarget, and the port the
// test's scripts report to.
constexpr std::uint16_t kResolumePort = 7000;
constexpr std::uint16_t kScriptPort = 9001;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
constexpr int kLimitMs = 20000;
constexpr std::uint32_t kFirstId = 100;
constexpr std::uint32_t kOtherId = 5;
constexpr const char* kProjectName = "Night Show Ä";

TEST(CueSetlistFeed, TheLiveDecksCuesFireAndARecordedCueIsSaved)
{
    qm::test::TempDir scratch("qm-app-cues");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const std::string title = tracks[0].title;

    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    Settings settings;
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOscPort, settings));
    const double rate = frame_rate_fps(settings.fps);

    // A cue every half second over the whole track (the simulator starts somewhere inside it), ids
    // from kFirstId; another track's cue; deck 1's track 10 s into the setlist.
    const fs::path project = folder / "project.ods";
    project::CueList cues;
    std::size_t count = 0;
    for (double time = 0.0; time < tracks[0].length; time += 0.5, ++count) {
        project::Cue cue{fmt::format("cue {}", count), time, 0.0,
                         kFirstId + static_cast<std::uint32_t>(count), false};
        cues.append_loaded(title, cue);
    }
    cues.append_loaded("Other", project::Cue{"other", 1.0, 0.0, kOtherId, false});
    cues.finish_load();
    ASSERT_TRUE(project::save_cuelist_sheet(cues, project));
    project::Setlist setlist;
    setlist.add_track(title, 10.0);
    ASSERT_TRUE(project::save_setlist_sheet(setlist, project, rate));
    project::save_project_metadata_sheet(project::ProjectMetadata(kProjectName), project);
    test::LeaderCapture leaders;

    // The global script's handlers and every cue's script report over OSC; onMeta drives Resolume.
    scripting::ScriptMap scripts;
    scripts[4294967295U] =
        fmt::format("function onMeta(deck) if deck == 1 then resolume.triggerClip(2, 5) end end\n"
                    "function onDeckSelected(deck) sendOSCDest('127.0.0.1', {0}, '/selected', deck) end\n"
                    "function onLive(live) sendOSCDest('127.0.0.1', {0}, '/live', live) end",
                    kScriptPort);
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = kFirstId + static_cast<std::uint32_t>(i);
        scripts[id] = fmt::format("sendOSCDest('127.0.0.1', {}, '/cue', {})", kScriptPort, id);
    }
    ASSERT_TRUE(scripting::write_scripts_sheet(project, scripts));
    auto resolume = qm::test::Oscdump::start(kResolumePort);
    auto reports = qm::test::Oscdump::start(kScriptPort);
    ASSERT_TRUE(resolume && reports);
    ASSERT_TRUE(resolume->await_ready([] { (void)qm::test::oscsend(kResolumePort, {"/probe", "i", "0"}); }));
    ASSERT_TRUE(reports->await_ready([] { (void)qm::test::oscsend(kScriptPort, {"/probe", "i", "0"}); }));

    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 60, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    enum class Phase
    {
        loaded,   // waits for deck 1's track with its cue rows and offset, then selects deck 1 live
        firing,   // waits for the next cue's label and a fired cue, then records a cue on deck 1
        recorded, // waits for the recorded cue among deck 1's rows
        done
    };
    Phase phase = Phase::loaded;
    std::string seen;
    std::string shown_name;
    bool timed_out = false;
    const auto poll = [&]() -> bool {
        windows::Windows* windows = ui->windows();
        if (windows == nullptr || !windows->set().main || !windows->set().find("cue")) {
            return false;
        }
        ui::AppBridge& main = windows->set().main->app_bridge();
        ui::AppBridge& cue_window = windows->set().find("cue")->app_bridge();
        const auto rows = static_cast<int>(main.deck_cues_row(0)->rows().size());
        shown_name = main.project_name().toStdString();
        seen = fmt::format("title \"{}\", offset \"{}\", {} cue rows, next \"{}\", fired {} \"{}\"",
                           main.deck_or_empty(0).title().toStdString(),
                           main.deck_or_empty(0).setlist_offset().toStdString(), rows,
                           main.cue_window_text().toStdString(), cue_window.cue_window_event_count(),
                           cue_window.cue_window_event_text().toStdString());
        if (phase == Phase::loaded && main.deck_or_empty(0).title().toStdString() == title &&
            rows == static_cast<int>(count) && main.deck_or_empty(0).setlist_offset() == "00:00:10:00") {
            if (!qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"})) {
                ADD_FAILURE() << "oscsend failed";
                return false;
            }
            // The booth's cue window is open while the cues fire.
            windows->open("cue");
            phase = Phase::firing;
        } else if (phase == Phase::firing && main.cue_window_text().startsWith("cue ") &&
                   cue_window.cue_window_event_count() >= 1 && windows->set().find("cue")->is_visible() &&
                   cue_window.cue_window_event_text().startsWith("cue ")) {
            if (!qm::test::oscsend(kOscPort, {"/deck/record_cue", "i", "1"})) {
                ADD_FAILURE() << "oscsend failed";
                return false;
            }
            phase = Phase::recorded;
        } else if (phase == Phase::recorded && rows == static_cast<int>(count) + 1) {
            phase = Phase::done;
            windows->set().main->host().window()->close();
            return true;
        }
        return false;
    };

    const int status =
        test::run_program_polling(rig.seams, std::chrono::milliseconds(kLimitMs), poll, timed_out);
    rig.seams.ui.reset();
    ASSERT_EQ(status, 0) << rig.err.str();
    EXPECT_FALSE(timed_out) << seen << "\n" << qm::test::read_text(scratch.path() / "feed-sim.log");
    ASSERT_EQ(phase, Phase::done) << seen;
    EXPECT_EQ(shown_name, kProjectName);
    const auto sent = leaders.leaders();
    EXPECT_FALSE(sent.empty());
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [](const feed::Bytes& data) { return test::carries(data, kProjectName); }))
        << sent.size() << " leader packets, the last "
        << (sent.empty() ? std::string() : fmt::format("{:02x}", fmt::join(sent.back(), " ")));
    // The name went back into project.ods at shutdown.
    EXPECT_EQ(project::load_project_metadata(project)->project_name(), kProjectName);

    // The shutdown saves wrote the recorded cue with the next id; every stored id stayed.
    const project::CueList saved = project::load_cuelist_sheet(project);
    ASSERT_NE(saved.cues_for_track(title), nullptr);
    std::vector<std::uint32_t> ids;
    for (const project::Cue& cue : *saved.cues_for_track(title)) {
        ids.push_back(cue.id);
    }
    ASSERT_EQ(ids.size(), count + 1);
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(ids[i], kFirstId + i);
    }
    EXPECT_EQ(ids.back(), kFirstId + count);
    ASSERT_NE(saved.cues_for_track("Other"), nullptr);
    EXPECT_EQ(saved.cues_for_track("Other")->at(0).id, kOtherId);
    testing::internal::CaptureStdout();
    EXPECT_EQ(project::load_setlist_sheet(project, rate).titles(), (std::vector<std::string>{title}));
    testing::internal::GetCapturedStdout();

    // Deck 1's metadata from the processing thread ran onMeta, whose resolume call reached Resolume's port.
    // The peers print what they received in their own time (seconds, on a machine loaded by a sanitizer
    // suite): each read waits for its line, within a bound.
    EXPECT_EQ(resolume->next(std::chrono::seconds(10)), "/composition/layers/2/clips/5/connect i 1");
    // The live deck chosen over OSC ran onDeckSelected with deck 1; the fired cues ran their scripts.
    std::vector<std::string> lines;
    const auto heard_all = [&] {
        return std::find(lines.begin(), lines.end(), "/selected i 1") != lines.end() &&
               std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("/cue i ", 0) == 0; });
    };
    const auto reports_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard_all() && std::chrono::steady_clock::now() < reports_until) {
        if (auto line = reports->next(std::chrono::milliseconds(200))) {
            lines.push_back(*line);
        }
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/selected i 1"), lines.end())
        << fmt::format("{}", fmt::join(lines, "; "));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("/cue i ", 0) == 0;
    })) << fmt::format("{}", fmt::join(lines, "; "));
}

} // namespace
} // namespace qm::app
