// The whole program fed by tools/feed-sim (no transfers) with its web server on 8443 and browsers on
// "/ws" (tests/web/ws_client.py, trusting only the certificate made at start-up). The first, in Big
// Display: the mode frame first, then timecode frames of exactly hour, minute, second and frame and the
// live deck's next stored cue, no deck frame; the restart of Apply ends its session. "Deck Grid" picked on
// the Web page and applied: a second browser gets one mode frame, then deck frames for decks 1 to 4,
// elapsed and remaining never negative; Apply again without a change sends it no mode frame. Then a
// browser's chat: under the show's key the program takes it into its chat and every browser gets it back;
// under another key it reaches the feed group only.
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "app_e2e/web_program_folder.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "messages/testing/recording_sender.hpp"
#include "project/cue_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/https_fetch.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "web/chat_state.hpp"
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
constexpr std::uint16_t kOscPort = 8000;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kLimitMs = 60000;
// Timecode frames a look at the feed waits for: about two seconds of the live deck at 25 fps.
constexpr std::size_t kTimecodeWindow = 50;

// Fed by feed-sim's four decks, the web server on 8443 in the big display, OSC input on `osc`.
qm::test::WebProgramFolder web_program(std::optional<std::uint16_t> osc)
{
    return {.listen_ip = kListenIp,
            .feed_port = kFeedPort,
            .sim_source = kSimSource,
            .decks = kDecks,
            .web_port = kWebPort,
            .viewer_mode = 0,
            .osc_port = osc};
}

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
    ASSERT_NO_FATAL_FAILURE(qm::test::write_web_program_folder(folder, web_program(kOscPort)));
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
    std::string seen;
    // The first browser is there from the start in Big Display; the restart of Apply ends its session,
    // and the second connects to the restarted server in the deck grid, as the page does.
    const fs::path first_file = scratch.path() / "first.jsonl";
    const fs::path second_file = scratch.path() / "second.jsonl";
    std::optional<qm::test::ChildProcess> first;
    std::optional<qm::test::ChildProcess> second;
    std::chrono::steady_clock::time_point applied{};
    bool first_ended = false;
    std::size_t again_applied_at = 0; // the second browser's frames before the Apply without a change

    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };
    const auto connect = [&](const fs::path& out) {
        auto browser = qm::test::ChildProcess::start(
            {qm::test::kPython, (qm::test::source_dir() / "tests/web/ws_client.py").string(), "--port",
             std::to_string(kWebPort), "--cafile", certificate.string(), "--out", out.string(), "--seconds",
             "60"},
            fs::path(out).replace_extension(".log"));
        if (!browser) {
            failure = "cannot start the client";
        }
        return browser;
    };
    const auto ended = [](const std::vector<ordered_json>& frames) {
        return !frames.empty() && !frames.back().contains("packet");
    };
    // Whether a browser's frames since `from` hold `count` more timecode frames; fails the run when the
    // browser's connection ended.
    const auto timecodes_since = [&](const fs::path& file, std::size_t from, std::size_t count) {
        const auto frames = frames_of(file);
        seen = fmt::format("{}: {} frames", file.filename().string(), frames.size());
        if (ended(frames)) {
            failure = "the browser's connection ended: " + frames.back().dump();
            return true;
        }
        return frames.size() >= from && count_type(frames, "timecode", from) >= count;
    };
    // Until the server answers on 8443 (the start logs its line before the bind; until then curl finds
    // nothing listening, 7).
    const auto server_answers = [&] {
        const auto reply = qm::test::https_fetch(fmt::format("https://127.0.0.1:{}/ws", kWebPort),
                                                 certificate, "GET", std::chrono::seconds(5));
        if (!reply || reply->curl_exit == 7) {
            return false;
        }
        // A plain GET is no upgrade: the route's first 400.
        if (reply->status != 400) {
            failure = fmt::format("a plain GET of /ws answered {}", reply->status);
        }
        return true;
    };

    step("the main window is up", [&] { return test::main_window_up(*ui); });
    step("the web server answers on 8443", server_answers);
    step("a browser connects to /ws", [&] {
        first = connect(first_file);
        return true;
    });
    step("deck 1 chosen as the live deck over OSC", [&] {
        if (!qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"})) {
            failure = "oscsend failed";
        }
        return true;
    });
    step("the browser has its mode, the timecode and a cue", [&] {
        const bool enough = timecodes_since(first_file, 0, kTimecodeWindow);
        return !failure.empty() || (enough && count_type(frames_of(first_file), "cue") > 0);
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
        click(grid);
        click(apply);
        applied = std::chrono::steady_clock::now();
        return true;
    });
    // The restart stops the server: the session ends with the fan-out (within a bound, so that the rest
    // still runs when it does not).
    step("the first browser's session ends", [&] {
        first_ended = ended(frames_of(first_file));
        return first_ended || std::chrono::steady_clock::now() - applied > std::chrono::seconds(10);
    });
    step("the restarted server answers on 8443", server_answers);
    step("a second browser connects", [&] {
        second = connect(second_file);
        return true;
    });
    step("the second browser has frames of decks 1 to 4", [&] {
        const auto frames = frames_of(second_file);
        std::set<int> decks;
        for (const auto& frame : frames) {
            if (type_of(frame) == "deck" && frame.contains("data")) {
                decks.insert(frame["data"].value("deck", 0));
            }
        }
        const bool enough = timecodes_since(second_file, 0, kTimecodeWindow);
        seen += fmt::format(", {} decks", decks.size());
        return !failure.empty() || (enough && decks == std::set<int>{1, 2, 3, 4});
    });
    step("Apply clicked again without a change", [&] {
        again_applied_at = frames_of(second_file).size();
        click(settings_item("apply_button"));
        applied = std::chrono::steady_clock::now();
        return true;
    });
    // Two seconds of frames, or the end of the session with the restart.
    step("the second browser's session goes on or ends", [&] {
        const auto frames = frames_of(second_file);
        return ended(frames) || count_type(frames, "timecode", again_applied_at) >= kTimecodeWindow ||
               std::chrono::steady_clock::now() - applied > std::chrono::seconds(10);
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    for (auto* browser : {&first, &second}) {
        if (*browser) {
            (*browser)->stop();
        }
    }
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "first.log") +
                                    qm::test::read_text(scratch.path() / "second.log") +
                                    qm::test::log_text(logs) + rig.err.str()));
    EXPECT_TRUE(first_ended) << "the first browser's session outlived the server's stop by 10 s";

    const auto before = frames_of(first_file);
    const auto after = frames_of(second_file);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());

    // Every frame one binary message, its envelope the six keys in order; a browser's first frame is the
    // mode, and no other mode frame follows (the Apply without a change sends none).
    const std::vector<std::string> envelope{"Type", "Hash", "Total", "Order", "TotalPackets", "Data"};
    for (const auto* frames : {&before, &after}) {
        for (const auto& frame : *frames) {
            if (!frame.contains("packet") && &frame == &frames->back()) {
                continue; // the end of the connection
            }
            SCOPED_TRACE(frame.dump());
            ASSERT_EQ(frame.value("opcode", ""), "binary");
            ASSERT_TRUE(frame.contains("packet"));
            EXPECT_EQ(frame["packet"]["keys"].get<std::vector<std::string>>(), envelope);
            EXPECT_EQ(frame["packet"]["Hash"], ordered_json(std::vector<int>(32, 0)));
            EXPECT_EQ(frame["packet"]["Total"], 1);
            EXPECT_EQ(frame["packet"]["Order"], 0);
            EXPECT_EQ(frame["packet"]["TotalPackets"], 1);
        }
        EXPECT_EQ(type_of(frames->front()), "mode");
        EXPECT_EQ(count_type(*frames, "mode"), 1U);
    }
    EXPECT_EQ(before.front()["data"], ordered_json({{"mode", 0}}));
    EXPECT_EQ(after.front()["data"], ordered_json({{"mode", 1}}));
    // In Big Display no deck frame.
    EXPECT_EQ(count_type(before, "deck"), 0U);

    const std::vector<std::string> timecode_keys{"hour", "minute", "second", "frame"};
    const std::vector<std::string> deck_keys{"deck", "title",  "elapsed", "remaining",
                                             "hour", "minute", "second",  "frame"};
    std::set<std::string> titles;
    for (const auto& t : tracks) {
        titles.insert(t.title);
    }
    std::size_t cues_seen = 0;
    for (const auto* frames : {&before, &after}) {
        for (const auto& frame : *frames) {
            SCOPED_TRACE(frame.dump());
            const std::string type = type_of(frame);
            if (type.empty()) {
                continue;
            }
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
                EXPECT_EQ(titles.count(data.value("title", "")), 1U);
                EXPECT_GE(data.value("elapsed", -1.0), 0.0);
                EXPECT_GE(data.value("remaining", -1.0), 0.0);
            } else if (type == "cue") {
                EXPECT_EQ(data_keys(frame), (std::vector<std::string>{"name", "time", "beat"}));
                EXPECT_EQ(labels.count(data.value("name", "")), 1U);
                EXPECT_EQ(data.value("beat", true), false);
                // Whole seconds to a cue at most 5 s ahead.
                EXPECT_LE(data.value("time", 99), 6);
                ++cues_seen;
            } else if (type != "mode") {
                ADD_FAILURE() << "a frame of type " << type;
            }
        }
    }
    EXPECT_GT(cues_seen, 0U);
}

std::string hex_of(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (const auto b : bytes) {
        out += fmt::format("{:02x}", b);
    }
    return out;
}

// A chat blob as another machine on the feed group makes it: under `key` (none: the key nobody set).
std::vector<std::uint8_t> chat_blob(const std::optional<std::string>& key, const std::string& sender,
                                    const std::string& text)
{
    qm::web::SharedChatState machine;
    machine.build_chat_ciphers(key);
    qm::testing::RecordingNetSender network;
    return machine.send(network, sender, text).value_or(std::vector<std::uint8_t>{});
}

// What goes to the feed group for a browser's chat without "TotalPackets": the kind byte 5, then the
// browser's packet written again, every value as it sent it and "TotalPackets" 0.
std::vector<std::uint8_t> relayed_chat(const std::vector<std::uint8_t>& blob)
{
    std::vector<std::uint8_t> out{0x05, 0x86};
    const auto text = [&](std::string_view key) {
        out.push_back(static_cast<std::uint8_t>(0xa0 + key.size()));
        out.insert(out.end(), key.begin(), key.end());
    };
    text("Type");
    text("chat");
    text("Hash");
    out.insert(out.end(), {0xdc, 0x00, 0x20});
    out.insert(out.end(), 32, 0x00);
    text("Total");
    out.push_back(0x01);
    text("Order");
    out.push_back(0x00);
    text("TotalPackets");
    out.push_back(0x00);
    text("Data");
    out.insert(out.end(), {0xc4, static_cast<std::uint8_t>(blob.size())});
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

// A socket on the feed group as another machine joins it: 239.0.0.1:3650, read without waiting; it keeps
// the chat datagrams (the program's leader packets go there too).
class GroupListener
{
  public:
    GroupListener()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kFeedPort);
        at.sin_addr.s_addr = htonl(make_address_v4("239.0.0.1").to_uint());
        ip_mreq group{};
        group.imr_multiaddr.s_addr = at.sin_addr.s_addr;
        group.imr_interface.s_addr = htonl(INADDR_ANY);
        ready = ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    }
    ~GroupListener() { ::close(fd_); }
    GroupListener(const GroupListener&) = delete;
    GroupListener& operator=(const GroupListener&) = delete;
    // Takes the chat datagrams that have arrived into `heard`.
    void take()
    {
        static constexpr std::string_view kChat = "\x05\x86\xa4Type\xa4"
                                                  "chat";
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            const auto n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) {
                return;
            }
            if (static_cast<std::size_t>(n) >= kChat.size() &&
                std::equal(kChat.begin(), kChat.end(), buffer.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
                heard.emplace_back(buffer.begin(), buffer.begin() + n);
            }
        }
    }
    bool ready = false;
    std::vector<std::vector<std::uint8_t>> heard;

  private:
    int fd_ = -1;
};

TEST(WebViewerFeed, ABrowsersChatReachesTheGroupAndUnderTheShowsKeyTheProgramAndEveryBrowser)
{
    qm::test::TempDir scratch("qm-app-e2e-web-chat");
    if (!qm::test::python_has_msgpack(scratch.path()) || !qm::test::curl_runs()) {
        GTEST_SKIP() << "python3-msgpack or curl missing";
    }
    const auto probe = qm::test::run_to_end({qm::test::kPython, "-c", "import websockets"},
                                            scratch.path() / "probe.log", std::chrono::seconds(20));
    if (!probe || probe->exit_code != 0) {
        GTEST_SKIP() << "python3-websockets missing";
    }
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path logs = folder / "logs";
    const fs::path certificate = folder / "webserver-cert.pem";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_web_program_folder(folder, web_program(std::nullopt)));
    // The show sets no key: a phone's page uses the same; a stranger's page has a key of its own.
    const auto ours = chat_blob(std::nullopt, "Phone", "from the browser");
    const auto theirs = chat_blob(std::string("another show's key"), "Stranger", "not for this show");
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    GroupListener group;
    ASSERT_TRUE(group.ready);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto services = make_program_services();
    const auto chat = services.chat;
    ASSERT_TRUE(chat);
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), std::move(services), std::move(qt_ui));

    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    const fs::path listener_file = scratch.path() / "listener.jsonl";
    const fs::path sender_file = scratch.path() / "sender.jsonl";
    std::optional<qm::test::ChildProcess> listener;
    std::optional<qm::test::ChildProcess> sender;
    const auto connect = [&](const fs::path& out, std::vector<std::string> extra) {
        std::vector<std::string> argv{
            qm::test::kPython, (qm::test::source_dir() / "tests/web/ws_client.py").string(),
            "--port",          std::to_string(kWebPort),
            "--cafile",        certificate.string(),
            "--out",           out.string(),
            "--seconds",       "60"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto browser = qm::test::ChildProcess::start(argv, fs::path(out).replace_extension(".log"));
        if (!browser) {
            failure = "cannot start the client";
        }
        return browser;
    };
    const auto chats_in = [](const fs::path& file) {
        std::vector<std::string> data;
        for (const auto& frame : frames_of(file)) {
            if (type_of(frame) == "chat") {
                data.push_back(frame["packet"].value("Data", ""));
            }
        }
        return data;
    };
    const auto has_first_frame = [&](const fs::path& file) {
        const auto frames = frames_of(file);
        if (!frames.empty() && !frames.front().contains("packet")) {
            failure = "the browser's connection ended: " + frames.front().dump();
        }
        return !frames.empty();
    };
    std::string seen;

    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    steps.add("the web server answers on 8443", [&] {
        const auto reply = qm::test::https_fetch(fmt::format("https://127.0.0.1:{}/", kWebPort), certificate,
                                                 "GET", std::chrono::seconds(5));
        return reply && reply->curl_exit != 7;
    });
    steps.add("a listening browser connects", [&] {
        listener = connect(listener_file, {});
        return true;
    });
    steps.add("the listening browser has its mode frame", [&] { return has_first_frame(listener_file); });
    // Its chats go once its mode frame has come: the stranger's first, then the phone's.
    steps.add("a sending browser connects", [&] {
        sender =
            connect(sender_file, {"--no-total-packets", "--chat", hex_of(theirs), "--chat", hex_of(ours)});
        return true;
    });
    steps.add(
        "both chats on the feed group, the show's back at both browsers and in the program's chat", [&] {
            group.take();
            const auto history = chat->history();
            const bool in_history = std::any_of(history.begin(), history.end(), [](const auto& m) {
                return m.sender == "Phone" && m.text == "from the browser";
            });
            seen = fmt::format("{} datagrams, {} and {} chat frames, {} in the history", group.heard.size(),
                               chats_in(listener_file).size(), chats_in(sender_file).size(), history.size());
            return group.heard.size() >= 2 && !chats_in(listener_file).empty() &&
                   !chats_in(sender_file).empty() && in_history;
        });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    for (auto* browser : {&listener, &sender}) {
        if (*browser) {
            (*browser)->stop();
        }
    }
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "listener.log") +
                                    qm::test::read_text(scratch.path() / "sender.log") +
                                    qm::test::log_text(logs) + rig.err.str()));

    // Both went to the group once each, in the order sent, as the browser sent them but "TotalPackets" 0.
    group.take();
    EXPECT_EQ(group.heard,
              (std::vector<std::vector<std::uint8_t>>{relayed_chat(theirs), relayed_chat(ours)}));
    // The program took the phone's in; the stranger's it could not open, so no browser got it: it was
    // handled before the phone's, whose return both browsers have.
    const auto history = chat->history();
    EXPECT_EQ(
        std::count_if(history.begin(), history.end(),
                      [](const auto& m) { return m.sender == "Phone" && m.text == "from the browser"; }),
        1);
    EXPECT_EQ(
        std::count_if(history.begin(), history.end(), [](const auto& m) { return m.sender == "Stranger"; }),
        0);
    EXPECT_EQ(chats_in(listener_file), std::vector<std::string>{hex_of(ours)});
    EXPECT_EQ(chats_in(sender_file), std::vector<std::string>{hex_of(ours)});
}

} // namespace
} // namespace qm::app
