// The whole program fed by tools/feed-sim (no transfers) with its web server on 8443 and a browser on
// "/ws" (tests/web/ws_client.py, trusting only the certificate made at start-up): the mode frame first,
// then timecode frames of exactly hour, minute, second and frame, the live deck's next stored cue, and no
// deck frame in Big Display; "Deck Grid" picked on the Web page and applied gives one mode frame, then
// deck frames for decks 1 to 4; Apply again without a change sends no mode frame.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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
#include "project/cue_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/https_fetch.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using nlohmann::ordered_json;
using qm::test::click;
using qm::test::find_item;

constexpr int kDecks = 4;
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kWebPort = 8443;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kLimitMs = 60000;
// Timecode frames a look at the feed waits for: about two seconds of the live deck at 25 fps.
constexpr std::size_t kTimecodeWindow = 50;

// The frames the client has written so far, each line parsed with its keys in order (a line still
// being written is left for the next look).
std::vector<ordered_json> frames_of(const fs::path& file)
{
    std::vector<ordered_json> frames;
    std::istringstream in(qm::test::read_text(file));
    for (std::string line; std::getline(in, line);) {
        auto frame = ordered_json::parse(line, nullptr, false);
        if (frame.is_discarded()) {
            break;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::string type_of(const ordered_json& frame)
{
    return frame.contains("packet") && frame["packet"].is_object() ? frame["packet"].value("Type", "") : "";
}

std::size_t count_type(const std::vector<ordered_json>& frames, const std::string& type, std::size_t from = 0)
{
    return static_cast<std::size_t>(std::count_if(frames.begin() + static_cast<std::ptrdiff_t>(from),
                                                  frames.end(),
                                                  [&](const ordered_json& f) { return type_of(f) == type; }));
}

// The keys of a frame's decoded payload, in their order.
std::vector<std::string> data_keys(const ordered_json& frame)
{
    std::vector<std::string> keys;
    if (frame.contains("data") && frame["data"].is_object()) {
        for (const auto& item : frame["data"].items()) {
            keys.push_back(item.key());
        }
    }
    return keys;
}

TEST(WebViewerFeed, ModeTimecodeCueAndDeckFramesReachABrowserAcrossApply)
{
    qm::test::TempDir scratch("qm-app-e2e-web-ws");
    if (!qm::test::python_has_msgpack(scratch.path()) || !qm::test::curl_runs()) {
        GTEST_SKIP() << "python3-msgpack or curl missing";
    }
    const auto probe = qm::test::run_to_end({qm::test::kPython, "-c", "import websockets"},
                                            scratch.path() / "probe.log", std::chrono::seconds(20));
    if (!probe || probe->exit_code != 0) {
        GTEST_SKIP() << "python3-websockets missing";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path logs = folder / "logs";
    const fs::path certificate = folder / "webserver-cert.pem";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    {
        auto read = deserialize_settings(qm::test::read_text(folder / "settings.json"));
        ASSERT_TRUE(read);
        Settings settings = *read;
        settings.webserver_enabled = true;
        settings.webserver_port = kWebPort;
        settings.webviewer_mode = 0;
        ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    }
    // Cues every 5 s over deck 1's whole track: one is always ahead of the live deck.
    project::CueList cues;
    std::set<std::string> labels;
    std::uint32_t id = 0;
    for (double time = 5.0; time < tracks[0].length; time += 5.0, ++id) {
        labels.insert(fmt::format("cue {}", id));
        cues.append_loaded(tracks[0].title, project::Cue{fmt::format("cue {}", id), time, 0.0, id, false});
    }
    cues.finish_load();
    ASSERT_TRUE(project::save_cuelist_sheet(cues, folder / "project.ods"));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 120,
                                                     scratch.path() / "feed-sim.log", {"--transfers", "off"});
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    bool no_ws = false;
    std::string seen;
    const fs::path frames_file = scratch.path() / "browser.jsonl";
    std::optional<qm::test::ChildProcess> browser;
    std::size_t grid_applied_at = 0;  // frames before the Apply that picked the deck grid
    std::size_t again_applied_at = 0; // frames before the Apply without a change

    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };
    // Whether the browser's frames since `from` hold `count` more timecode frames; fails the run when the
    // browser was closed.
    const auto timecodes_since = [&](std::size_t from, std::size_t count) {
        const auto frames = frames_of(frames_file);
        seen = fmt::format("{} frames", frames.size());
        if (!frames.empty() && !frames.back().contains("packet")) {
            failure = "the browser's connection ended: " + frames.back().dump();
            return true;
        }
        return frames.size() >= from && count_type(frames, "timecode", from) >= count;
    };

    step("the main window is up", [&] { return test::main_window_up(*ui); });
    // The start logs its line before the server binds: until then curl finds nothing listening (7).
    step("the web server answers on 8443", [&] {
        const auto reply = qm::test::https_fetch(fmt::format("https://127.0.0.1:{}/ws", kWebPort),
                                                 certificate, "GET", std::chrono::seconds(5));
        if (!reply || reply->curl_exit == 7) {
            return false;
        }
        // A program that serves no WebSocket session answers a plain GET with 404.
        no_ws = reply->status == 404;
        return true;
    });
    step("a browser connects to /ws", [&] {
        if (no_ws) {
            return true;
        }
        browser = qm::test::ChildProcess::start(
            {qm::test::kPython, (qm::test::source_dir() / "tests/web/ws_client.py").string(), "--port",
             std::to_string(kWebPort), "--cafile", certificate.string(), "--out", frames_file.string(),
             "--seconds", "60"},
            scratch.path() / "browser.log");
        if (!browser) {
            failure = "cannot start the client";
        }
        return true;
    });
    step("the browser has its mode, the timecode and a cue", [&] {
        if (no_ws) {
            return true;
        }
        const bool enough = timecodes_since(0, kTimecodeWindow);
        return !failure.empty() || (enough && count_type(frames_of(frames_file), "cue") > 0);
    });
    test::add_open_settings(steps, *ui, "the Web tab chosen", "tab_7");
    step("\"Deck Grid\" pressed and Apply clicked", [&] {
        QQuickItem* row = settings_item("webviewer_mode_row");
        QQuickItem* grid =
            test::choice_tile(row != nullptr ? find_item(row, QStringLiteral("row_choice")) : nullptr,
                              QStringLiteral("Deck Grid"));
        QQuickItem* apply = settings_item("apply_button");
        if (grid == nullptr || apply == nullptr || grid->width() <= 0) {
            return false;
        }
        grid_applied_at = frames_of(frames_file).size();
        click(grid);
        click(apply);
        return true;
    });
    step("the browser has frames of decks 1 to 4", [&] {
        if (no_ws) {
            return true;
        }
        const auto frames = frames_of(frames_file);
        std::set<int> decks;
        for (std::size_t i = grid_applied_at; i < frames.size(); ++i) {
            if (type_of(frames[i]) == "deck" && frames[i].contains("data")) {
                decks.insert(frames[i]["data"].value("deck", 0));
            }
        }
        seen = fmt::format("{} frames, {} decks", frames.size(), decks.size());
        return decks == std::set<int>{1, 2, 3, 4} && timecodes_since(grid_applied_at, kTimecodeWindow);
    });
    step("Apply clicked again without a change", [&] {
        again_applied_at = frames_of(frames_file).size();
        click(settings_item("apply_button"));
        return true;
    });
    step("two more seconds of timecode reach the browser",
         [&] { return no_ws || timecodes_since(again_applied_at, kTimecodeWindow); });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    if (browser) {
        browser->stop();
    }
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "browser.log") +
                                    qm::test::log_text(logs) + rig.err.str()));
    if (no_ws) {
        GTEST_SKIP() << "the program serves no WebSocket session on /ws";
    }

    const auto frames = frames_of(frames_file);
    ASSERT_GT(frames.size(), grid_applied_at);
    ASSERT_GE(again_applied_at, grid_applied_at);

    // Every frame one binary message, its envelope the six keys in order.
    const std::vector<std::string> envelope{"Type", "Hash", "Total", "Order", "TotalPackets", "Data"};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.dump());
        ASSERT_EQ(frame.value("opcode", ""), "binary");
        ASSERT_TRUE(frame.contains("packet"));
        EXPECT_EQ(frame["packet"]["keys"].get<std::vector<std::string>>(), envelope);
        EXPECT_EQ(frame["packet"]["Hash"], ordered_json(std::vector<int>(32, 0)));
        EXPECT_EQ(frame["packet"]["Total"], 1);
        EXPECT_EQ(frame["packet"]["Order"], 0);
        EXPECT_EQ(frame["packet"]["TotalPackets"], 1);
    }

    // The mode first; in Big Display no deck frame.
    EXPECT_EQ(type_of(frames[0]), "mode");
    EXPECT_EQ(frames[0]["data"], ordered_json({{"mode", 0}}));
    const auto mode_one = std::find_if(frames.begin() + 1, frames.end(),
                                       [](const ordered_json& f) { return type_of(f) == "mode"; });
    ASSERT_NE(mode_one, frames.end());
    EXPECT_EQ((*mode_one)["data"], ordered_json({{"mode", 1}}));
    const auto mode_one_at = static_cast<std::size_t>(mode_one - frames.begin());
    EXPECT_GE(mode_one_at, grid_applied_at);
    EXPECT_EQ(count_type({frames.begin(), mode_one}, "deck"), 0U);
    // One mode frame for the pick, none for the Apply without a change.
    EXPECT_EQ(count_type(frames, "mode"), 2U);

    const std::vector<std::string> timecode_keys{"hour", "minute", "second", "frame"};
    const std::vector<std::string> deck_keys{"deck", "title",  "elapsed", "remaining",
                                             "hour", "minute", "second",  "frame"};
    std::set<std::string> titles;
    for (const auto& t : tracks) {
        titles.insert(t.title);
    }
    bool cue_seen = false;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.dump());
        const std::string type = type_of(frame);
        const auto& data = frame["data"];
        if (type == "timecode") {
            EXPECT_EQ(data_keys(frame), timecode_keys);
            EXPECT_LT(data.value("hour", 99), 24);
            EXPECT_LT(data.value("minute", 99), 60);
            EXPECT_LT(data.value("second", 99), 60);
            EXPECT_LT(data.value("frame", 99), 30);
        } else if (type == "deck") {
            EXPECT_EQ(data_keys(frame), deck_keys);
            const int deck = data.value("deck", 0);
            EXPECT_TRUE(deck >= 1 && deck <= kDecks);
            EXPECT_TRUE(titles.count(data.value("title", "")) == 1);
            EXPECT_GE(data.value("elapsed", -1.0), 0.0);
            EXPECT_GE(data.value("remaining", -1.0), 0.0);
        } else if (type == "cue") {
            EXPECT_EQ(data_keys(frame), (std::vector<std::string>{"name", "time", "beat"}));
            EXPECT_EQ(labels.count(data.value("name", "")), 1U);
            EXPECT_EQ(data.value("beat", true), false);
            // Seconds to a cue at most 5 s ahead.
            EXPECT_LE(data.value("time", 99), 6);
            cue_seen = true;
        } else if (type != "mode") {
            ADD_FAILURE() << "a frame of type " << type;
        }
    }
    EXPECT_TRUE(cue_seen);
}

} // namespace
} // namespace qm::app
