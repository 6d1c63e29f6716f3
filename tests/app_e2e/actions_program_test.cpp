// The quillmarsh executable fed by the feed simulator on an X server of its own, used as an operator does:
// xdotool clicks at the texts its windows show on the accessibility bus. The More menu opens Actions,
// Clear Cache and Yes empty the configuration folder's cache/ (the folder stays), and Export, through the
// program's own save dialog, writes the tracks the run played to a CSV file that python3's csv reads.
// Only the run under xvfb-run and dbus-run-session counts; the plain run skips.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "feed_e2e/feed_sim_support.hpp"
#include "project/track_logger.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
// The program's accessible application name.
constexpr const char* kAppName = "quillmarsh";

struct Box
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

const fs::path& accessible_texts()
{
    static const fs::path script = qm::test::source_dir() / "tests" / "app_e2e" / "accessible_texts.py";
    return script;
}

// Every showing accessible named `text` in the program's windows, in tree order.
std::vector<Box> boxes_of(const std::string& text)
{
    std::vector<Box> boxes;
    const auto run =
        qm::test::run_to_end({qm::test::kPython, "-B", accessible_texts().string(), kAppName, text}, 10s);
    if (!run || run->exit_code != 0) {
        return boxes;
    }
    std::istringstream lines(run->output);
    Box box;
    while (lines >> box.x >> box.y >> box.width >> box.height) {
        boxes.push_back(box);
    }
    return boxes;
}

// What the program's windows show, for a failure's message.
std::string shown()
{
    const auto run =
        qm::test::run_to_end({qm::test::kPython, "-B", accessible_texts().string(), kAppName}, 10s);
    return run ? run->output : std::string("(the accessibility bus could not be read)");
}

// Polls `found` every 200 ms until it is true; false after `limit`.
template <typename Found> bool eventually(Found found, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (found()) {
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return found();
}

bool xdotool(const std::vector<std::string>& words)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto run = qm::test::run_to_end(argv, 10s);
    return run && run->exit_code == 0;
}

// A click at the middle of `box`.
bool click_at(const Box& box)
{
    return xdotool({"mousemove", std::to_string(box.x + box.width / 2),
                    std::to_string(box.y + box.height / 2), "sleep", "0.2", "click", "1"});
}

bool tool_runs(const std::vector<std::string>& argv)
{
    const auto run = qm::test::run_to_end(argv, 10s);
    return run && run->exit_code == 0;
}

TEST(ActionsWindowProgram, ClearCacheAndExportThroughTheProgramsOwnWindowsAndDialog)
{
    if (!qm::test::on_own_x_server() || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs an X server and a session bus of its own (the xvfb run)";
    }
    if (!tool_runs({"xdotool", "version"})) {
        GTEST_SKIP() << "xdotool is not available";
    }
    if (!tool_runs({qm::test::kPython, "-c",
                    "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"})) {
        GTEST_SKIP() << "python3-gi with the Atspi typelib is not available";
    }
    qm::test::TempDir root("qm-app-actions-program");
    if (!qm::test::python_has_msgpack(root.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(root.path() / "tracks", kDecks, tracks));

    const fs::path config = root.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        config, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    auto settings = deserialize_settings(qm::test::read_text(config / "settings.json"));
    ASSERT_TRUE(settings);
    settings->track_logging_enabled = true;
    ASSERT_TRUE(save_settings(*settings, config / "settings.json"));
    // A cache from an earlier run: files and a folder.
    const fs::path cache = config / "cache";
    fs::create_directories(cache / "old" / "deeper");
    qm::test::write_text(cache / "old" / "deeper" / "k.bg", "b");
    qm::test::write_text(cache / "earlier.cues", "c");
    const fs::path logs = config / "logs";

    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 120, root.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;
    std::vector<std::string> env = qm::test::own_x_server_env();
    env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    // The accessibility registry up before the program asks for it, or the program never shows there:
    // a reader that reaches the bus has started it.
    ASSERT_TRUE(eventually(
        [] {
            const auto run =
                qm::test::run_to_end({qm::test::kPython, "-B", accessible_texts().string(), kAppName}, 10s);
            return run && run->exit_code == 0;
        },
        30s));
    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), root.path(), env);
    ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    const auto output = [&] { return qm::test::program_output(root.path(), logs) + "\nshown:\n" + shown(); };

    // Both decks' tracks on screen, and in the log the program flushes as it runs.
    const fs::path track_log = config / project::kTrackLogFileName;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string logged = fs::exists(track_log) ? qm::test::read_text(track_log) : "";
            for (const auto& track : tracks) {
                if (boxes_of(track.title).empty() || logged.find(track.title) == std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        60s))
        << output();
    // Cleared only once the run's waveforms are in: no transfer writes into the cache behind the clearing.
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& track : tracks) {
                bool found = false;
                std::error_code ec;
                for (const auto& entry : fs::recursive_directory_iterator(cache, ec)) {
                    found = found || entry.path().filename().string().rfind(track.key, 0) == 0;
                }
                if (!found) {
                    return false;
                }
            }
            return true;
        },
        30s))
        << output();

    // More, then Actions in its menu. More shows no text of its own on the bus: it is the top bar's
    // button after Control, 10 px on.
    ASSERT_TRUE(eventually(
        [&] {
            const auto control = boxes_of("Control");
            if (control.empty()) {
                return false;
            }
            const Box more{control.front().x + control.front().width + 10, control.front().y, 60,
                           control.front().height};
            return click_at(more) && eventually([] { return !boxes_of("Actions").empty(); }, 2s);
        },
        20s))
        << output();
    ASSERT_TRUE(click_at(boxes_of("Actions").front()));
    ASSERT_TRUE(eventually([] { return !boxes_of("Clear Cache").empty(); }, 30s)) << output();
    // Out of the main window's way: the save dialog opens over the main window.
    ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^Actions$", "windowmove", "760", "0"})) << output();
    ASSERT_TRUE(eventually(
        [] { return !boxes_of("Clear Cache").empty() && boxes_of("Clear Cache").front().x > 760; }, 30s))
        << output();

    // Clear Cache asks; Yes empties the cache and keeps its folder.
    ASSERT_TRUE(click_at(boxes_of("Clear Cache").front()));
    ASSERT_TRUE(eventually([] { return !boxes_of("Yes").empty(); }, 30s)) << output();
    ASSERT_TRUE(click_at(boxes_of("Yes").front()));
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Cleared cache: ", 10s)) << output();
    EXPECT_TRUE(fs::is_directory(cache));
    std::smatch cleared;
    const std::string log_text = qm::test::log_text(logs);
    ASSERT_TRUE(std::regex_search(log_text, cleared, std::regex("Cleared cache: (\\d+) removed, 0 failed")))
        << log_text;
    EXPECT_GE(std::stoi(cleared[1].str()), 2) << cleared[0];
    EXPECT_TRUE(eventually([] { return boxes_of("Yes").empty(); }, 5s)) << output();

    // Export (the button, below its sub-title), then the file named in the save dialog and Save.
    const fs::path csv = root.path() / "played.csv";
    std::vector<Box> exports;
    ASSERT_TRUE(eventually(
        [&] {
            exports = boxes_of("Export");
            return exports.size() >= 2;
        },
        30s))
        << output();
    ASSERT_TRUE(click_at(exports.back()));
    // Each step may take a while on a busy machine: the accessibility bus answers late, or a reader
    // started meanwhile fails to reach it and is run again.
    ASSERT_TRUE(eventually([] { return !boxes_of("File name").empty(); }, 30s)) << output();
    // The whole path typed into the name's field, which follows its label on the row, then Return.
    const Box label = boxes_of("File name").front();
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(label.x + label.width + 80),
                         std::to_string(label.y + label.height / 2), "sleep", "0.2", "click", "1", "sleep",
                         "0.2", "key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", csv.string()}));
    // Return takes the typed name as the selected file; Save then answers with it.
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(eventually([] { return !boxes_of("Save").empty(); }, 30s)) << output();
    ASSERT_TRUE(click_at(boxes_of("Save").back()));
    ASSERT_TRUE(eventually([&] { return fs::exists(csv); }, 20s)) << output();
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Exported tracklist to " + csv.string(), 10s)) << output();

    const auto read =
        qm::test::run_to_end({qm::test::kPython, "-c",
                              "import csv, sys\nrows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                              "print('\\n'.join(sorted(set(r['title'] for r in rows))))",
                              csv.string()});
    ASSERT_TRUE(read && read->exit_code == 0) << qm::test::read_text(csv);
    for (const auto& track : tracks) {
        EXPECT_NE(read->output.find(track.title), std::string::npos) << read->output;
    }
    EXPECT_EQ(program->stop(20s), 0) << qm::test::program_output(root.path(), logs);
}

} // namespace
} // namespace qm::app
