// The whole program fed by the feed simulator in a private network namespace: the main window shows
// every deck's title, BPM and running timecode, a source chosen in a deck panel routes that deck, and
// the routing survives a restart through state.json.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/app_state.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using namespace std::chrono_literals;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
// The deck left unrouted in state.json: the test routes it through its deck panel.
constexpr int kChosenDeck = 4;
// Both phases of the in-process run: the first three decks, then the chosen one.
constexpr int kShowLimitMs = 15000;

// What the main window's bridge shows for the first decks, and whether each deck's timecode has moved
// since it was first seen.
struct DeckRows
{
    std::array<std::string, kDecks> titles;
    std::array<double, kDecks> bpms{};
    std::array<std::string, kDecks> times;
};

DeckRows read_rows(ui::AppBridge& bridge)
{
    DeckRows rows;
    for (int k = 0; k < kDecks; ++k) {
        rows.titles[std::size_t(k)] = bridge.deck_or_empty(k).title().toStdString();
        rows.bpms[std::size_t(k)] = bridge.deck_or_empty(k).bpm();
        rows.times[std::size_t(k)] = bridge.deck_or_empty(k).time_text().toStdString();
    }
    return rows;
}

std::string describe(const DeckRows& rows)
{
    std::string out;
    for (int k = 0; k < kDecks; ++k) {
        out += fmt::format("deck {}: \"{}\" {} {}\n", k + 1, rows.titles[std::size_t(k)],
                           rows.bpms[std::size_t(k)], rows.times[std::size_t(k)]);
    }
    return out;
}

std::optional<qm::test::ChildProcess> start_simulator(const fs::path& log)
{
    return qm::test::ChildProcess::start({qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp,
                                          "--port", std::to_string(kFeedPort), "--decks",
                                          std::to_string(kDecks), "--mode", "steady", "--duration", "60"},
                                         log);
}

TEST(MainWindowFeed, SimulatedDecksShowLiveAndAChosenSourceSurvivesARestart)
{
    qm::test::TempDir scratch("qm-app-e2e");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    // The feed on loopback without multicast; viewer decks 1..4 take the simulator's decks 1..4, but
    // deck 4 has no source until its panel chooses one.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    std::vector<std::uint32_t> sources(kDecks, make_address_v4(kSimSource).to_uint());
    sources[std::size_t(kChosenDeck - 1)] = 0;
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, sources));

    // Software rendering, so the screenshot shows what the items drew.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = start_simulator(scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    // The program in this process, with this build's services and its real windows.
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    enum class Phase
    {
        before_choice,
        after_choice,
        done
    };
    Phase phase = Phase::before_choice;
    DeckRows last;
    std::array<std::string, kDecks> first_times;
    std::array<bool, kDecks> running{};
    bool timed_out = false;
    bool screenshot_written = false;
    const fs::path screenshot = qm::test::test_output_dir() / "main_window_feed.png";
    const auto poll = [&]() -> bool {
        windows::Windows* windows = ui->windows();
        if (windows == nullptr || !windows->set().main) {
            return false;
        }
        windows::MainWindow& main = *windows->set().main;
        last = read_rows(main.app_bridge());
        const int shown_decks = phase == Phase::before_choice ? kChosenDeck - 1 : kDecks;
        bool all = true;
        for (int k = 0; k < shown_decks; ++k) {
            const auto i = std::size_t(k);
            const bool shows = last.titles[i] == tracks[i].title &&
                               std::abs(last.bpms[i] - tracks[i].bpm) < 0.5 && !last.times[i].empty();
            if (shows && first_times[i].empty()) {
                first_times[i] = last.times[i];
            }
            running[i] = running[i] || (shows && last.times[i] != first_times[i]);
            all = all && shows && running[i];
        }
        if (!all) {
            return false;
        }
        if (phase == Phase::before_choice) {
            // The deck panel's source box: the simulator's address for the unrouted deck.
            main.deck_actions().deck_filter_changed(kChosenDeck, QString::fromLatin1(kSimSource));
            phase = Phase::after_choice;
            return false;
        }
        phase = Phase::done;
        fs::create_directories(screenshot.parent_path());
        const QImage image = main.host().window()->grabWindow();
        screenshot_written = !image.isNull() && image.save(QString::fromStdString(screenshot.string()));
        main.host().window()->close();
        return true;
    };

    const int status =
        test::run_program_polling(seams, std::chrono::milliseconds(kShowLimitMs), poll, timed_out);
    seams.ui.reset();
    ASSERT_EQ(status, 0) << rig.err.str();
    EXPECT_FALSE(timed_out) << describe(last) << qm::test::read_text(scratch.path() / "feed-sim.log");
    EXPECT_EQ(phase, Phase::done) << describe(last);
    EXPECT_TRUE(screenshot_written) << screenshot;

    // The choice is in state.json at once and after the shutdown saves.
    const AppStateFile saved = load_app_state(folder / "state.json");
    EXPECT_EQ(saved.sources[std::size_t(kChosenDeck - 1)], make_address_v4(kSimSource).to_uint());
    EXPECT_EQ(saved.deck_assignments[std::size_t(kChosenDeck - 1)], kChosenDeck);

    // A restarted program (the executable this time) shows the chosen deck's track from the saved
    // routing alone: its track-change log names the simulator's track on that deck.
    const fs::path logs = folder / "logs";
    std::error_code ignored;
    fs::remove_all(logs, ignored);
    auto restarted = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path());
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << restarted->stderr_text();
    const std::string line =
        fmt::format("Deck {} loaded \"{}\"", kChosenDeck, tracks[std::size_t(kChosenDeck - 1)].title);
    EXPECT_TRUE(qm::test::wait_for_log(logs, line, 15s)) << line << "\n" << qm::test::log_text(logs);
    restarted->signal(SIGTERM);
    EXPECT_EQ(restarted->wait_exit(30s), 0) << restarted->stderr_text() << qm::test::log_text(logs);
}

} // namespace
} // namespace qm::app
