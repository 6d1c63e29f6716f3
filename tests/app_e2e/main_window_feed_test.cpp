// The whole program fed by the feed simulator in a private network namespace: the main window shows
// every deck's title, BPM and running timecode, a source chosen in a deck panel routes that deck, and
// the routing survives a restart through state.json.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/quillmarsh_child.hpp"
#include "app/stand_ins.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "logging/environment.hpp"
#include "net/iface/interfaces.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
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

// The titles and tempos the simulator plays on its decks with its default seed and tempo.
constexpr const char* kDescribeTracks = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
from feedsim import tracks
decks = int(sys.argv[3])
listing = [{"title": t.title, "bpm": t.bpm} for t in (tracks.make_track(1, d, 0, 124.0) for d in range(1, decks + 1))]
with open(sys.argv[2], "w") as f:
    json.dump(listing, f)
)";

struct SimTrack
{
    std::string title;
    double bpm = 0.0;
};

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
        rows.titles[std::size_t(k)] = bridge.deck_titles()->value(k).toStdString();
        rows.bpms[std::size_t(k)] = bridge.deck_bpms()->value(k);
        rows.times[std::size_t(k)] = bridge.deck_times()->value(k).toStdString();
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

fs::path output_dir()
{
    const char* out = std::getenv("QM_TEST_OUTPUT");
    return out != nullptr ? fs::path(out) : fs::current_path() / "test-output";
}

TEST(MainWindowFeed, SimulatedDecksShowLiveAndAChosenSourceSurvivesARestart)
{
    qm::test::ScratchDir scratch("qm-app-e2e");
    ASSERT_FALSE(scratch.path().empty());
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    const fs::path listing_path = scratch.path() / "decks.json";
    const auto described =
        qm::test::run_to_end({qm::test::kPython, "-B", "-c", kDescribeTracks, qm::test::kFeedSimDir.string(),
                              listing_path.string(), std::to_string(kDecks)},
                             scratch.path() / "describe.log", 30s);
    ASSERT_TRUE(described && *described == 0) << qm::test::read_text(scratch.path() / "describe.log");
    std::vector<SimTrack> tracks;
    for (const auto& entry : nlohmann::json::parse(qm::test::read_text(listing_path))) {
        tracks.push_back({entry["title"], entry["bpm"]});
    }
    ASSERT_EQ(tracks.size(), std::size_t(kDecks));

    // The feed on loopback without multicast; viewer decks 1..4 take the simulator's decks 1..4, but
    // deck 4 has no source until its panel chooses one.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    fs::create_directories(folder);
    Settings settings = default_settings();
    settings.ip = kListenIp;
    settings.port = kFeedPort;
    settings.multicast_mode = 0;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    AppStateFile state;
    for (int k = 0; k < kDecks; ++k) {
        state.sources[std::size_t(k)] = k + 1 == kChosenDeck ? 0U : make_address_v4(kSimSource).to_uint();
        state.deck_assignments[std::size_t(k)] = static_cast<std::uint8_t>(k + 1);
    }
    save_app_state(state, folder / "state.json");

    // Software rendering, so the screenshot shows what the items drew.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = start_simulator(scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    // The program in this process, with this build's services and its real windows.
    MapEnvironment env;
    env.set("XDG_CONFIG_HOME", scratch.path().string());
    env.set("HOME", scratch.path().string());
    net::FixedInterfaces interfaces{{}};
    std::ostringstream err;
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    ProgramSeams seams;
    seams.env = &env;
    seams.interfaces = &interfaces;
    seams.password_home = [] { return std::optional<std::string>(); };
    seams.services = make_program_services();
    seams.ui = std::move(qt_ui);
    seams.err = &err;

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
    const fs::path screenshot = output_dir() / "main_window_feed.png";
    std::unique_ptr<QTimer> poll;
    std::unique_ptr<QTimer> limit;
    seams.on_step = [&](std::string_view step) {
        if (step != "event loop") {
            return;
        }
        poll = std::make_unique<QTimer>();
        poll->setInterval(100);
        QObject::connect(poll.get(), &QTimer::timeout, [&] {
            windows::Windows* windows = ui->windows();
            if (windows == nullptr || !windows->set().main) {
                return;
            }
            ui::MainWindow& main = *windows->set().main;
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
                return;
            }
            if (phase == Phase::before_choice) {
                // The deck panel's source box: the simulator's address for the unrouted deck.
                main.app_bridge().deck_filter_changed(kChosenDeck, QString::fromLatin1(kSimSource));
                phase = Phase::after_choice;
                return;
            }
            phase = Phase::done;
            poll->stop();
            fs::create_directories(screenshot.parent_path());
            const QImage image = main.host().window()->grabWindow();
            screenshot_written = !image.isNull() && image.save(QString::fromStdString(screenshot.string()));
            main.host().window()->close();
        });
        poll->start();
        limit = std::make_unique<QTimer>();
        limit->setSingleShot(true);
        QObject::connect(limit.get(), &QTimer::timeout, [&] {
            timed_out = true;
            QCoreApplication::exit(1);
        });
        limit->start(kShowLimitMs);
    };

    const int status = run_program(seams);
    poll.reset();
    limit.reset();
    seams.ui.reset();
    ASSERT_EQ(status, 0) << err.str();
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
    test::QuillmarshChild program(scratch.path());
    ASSERT_TRUE(program.spawned());
    ASSERT_TRUE(test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << program.stderr_text();
    const std::string line =
        fmt::format("Deck {} loaded \"{}\"", kChosenDeck, tracks[std::size_t(kChosenDeck - 1)].title);
    EXPECT_TRUE(test::wait_for_log(logs, line, 15s)) << line << "\n" << test::log_text(logs);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(30s), 0) << program.stderr_text() << test::log_text(logs);
}

} // namespace
} // namespace qm::app
