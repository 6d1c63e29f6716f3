// The whole program as a show goes wrong, on its own X server and in its own network namespace, fed by
// the feed simulator: a console flooding "record cue", a project with 10,000 cues on the playing track,
// scripts that try to hang, a chat flood. The GUI thread's answer time is the window manager's ping to the
// main window every 100 ms; the figures are printed.
#include "feed_e2e/feed_sim_support.hpp"
#include "messages/script_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/osc/osc_codec.hpp"
#include "project/cue_sheet.hpp"
#include "scripting/scripts_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/gui_ping.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/sanitizers.hpp"
#include "web/chat_state.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <thread>

namespace asio = boost::asio;
using asio::ip::udp;
using qm::test::ChildProcess;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's default source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
constexpr std::uint16_t kOscOutPort = 9000;
constexpr milliseconds kPingLimit{100};

// The answer time abuse may not pass: 100 ms, or twice the longest answer of the same program before
// the abuse where this machine's renderer alone takes longer (a software renderer on a busy machine
// draws the playing decks in tens of milliseconds, now and then in a hundred). A window that freezes
// fails either way.
milliseconds ping_limit(milliseconds quiet_longest)
{
    return std::max(kPingLimit, 2 * quiet_longest);
}

milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// The cues of every track in a saved project.ods.
std::size_t saved_cues(const std::filesystem::path& project)
{
    const auto cues = qm::project::load_cuelist_sheet(project);
    std::size_t saved = 0;
    for (const auto& title : cues.track_order()) {
        if (const auto* list = cues.cues_for_track(title)) {
            saved += list->size();
        }
    }
    return saved;
}

class AbusedProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::on_own_x_server()) {
            GTEST_SKIP() << "runs on its own X server (the xvfb run)";
        }
        if (qm::test::kAddressSanitizer) {
            GTEST_SKIP() << "its limits are the plain build's";
        }
        if (!qm::test::python_has_msgpack(dir.path())) {
            GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
        }
        ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(dir.path() / "tracks", 1, tracks));
    }

    void TearDown() override { end_run(); }

    // Starts the program with its own configuration under `name`, deck 1's track holding `cues` cues
    // spread over its length and `scripts` in project.ods, and the simulator playing four decks; waits
    // until the program runs and its main window answers pings. Returns the time start-up took.
    milliseconds start_run(const std::string& name, int cues, const qm::scripting::ScriptMap& scripts = {})
    {
        root = dir.path() / name;
        config = root / "QuillmarshViewerPro";
        std::filesystem::create_directories(config);
        auto settings = qm::test::sim_program_settings(qm::default_settings(), kFeedPort, kOscInPort);
        settings["osc_sender_ip"] = "127.0.0.1";
        settings["osc_sender_port"] = kOscOutPort;
        settings["ltc_enabled"] = false;
        settings["audio_output_enabled"] = false;
        qm::test::write_sim_program_config(config, settings, kGateway);
        if (cues > 0 || !scripts.empty()) {
            qm::project::CueList list;
            for (int i = 0; i < cues; ++i) {
                const auto id = static_cast<std::uint32_t>(i + 1);
                list.append_loaded(
                    tracks[0].title,
                    qm::project::Cue{fmt::format("cue {}", id), tracks[0].length * i / cues, 0.0, id, false});
            }
            list.finish_load();
            EXPECT_TRUE(qm::project::save_cuelist_sheet(list, config / "project.ods"));
            EXPECT_TRUE(qm::scripting::write_scripts_sheet(config / "project.ods", scripts));
        }

        const std::vector<std::string> display = qm::test::own_x_server_env();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady",
                                        "--transfers", "off"},
                                       root / "feed-sim.out");
        EXPECT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
        const auto started = std::chrono::steady_clock::now();
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), root, display);
        EXPECT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        if (!program) {
            return milliseconds(0);
        }
        EXPECT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 60s)) << output();
        const auto start_up = since(started);
        pinger = qm::test::GuiPinger::attach(program->pid(), 30s);
        EXPECT_TRUE(pinger) << "no window of the program takes pings\n" << output();
        // The first frames (shaders, fonts, the waveforms' first textures) are start-up's tail, not
        // what the test measures.
        std::this_thread::sleep_for(2s);
        return start_up;
    }

    // SIGTERM; the time until the program ended, its exit code checked.
    milliseconds end_run()
    {
        if (pinger) {
            pinger->stop();
            pinger.reset();
        }
        milliseconds took{0};
        if (program) {
            const auto stopped_at = std::chrono::steady_clock::now();
            program->signal(SIGTERM);
            const auto code = program->wait_exit(60s);
            took = since(stopped_at);
            EXPECT_TRUE(code.has_value()) << "the program did not end within 60 s of SIGTERM\n" << output();
            EXPECT_EQ(code.value_or(-1), 0) << output();
            program.reset();
        }
        feed_sim.reset();
        return took;
    }

    // The program's first seconds still fill its caches (fonts, textures, the waveforms): its private
    // memory once it holds still (within 1 MiB over three half seconds in a row; at most 20 s). On a
    // loaded machine a start-up starved for half a second looked still while it had tens of MB to go.
    long settled_private_kib() const
    {
        long last = qm::test::private_kib(program->pid());
        int still = 0;
        for (int i = 0; i < 40 && still < 3; ++i) {
            std::this_thread::sleep_for(500ms);
            const long now = qm::test::private_kib(program->pid());
            still = std::abs(now - last) < 1024 ? still + 1 : 0;
            last = now;
        }
        return last;
    }

    // The pings' answer times over `span` while the program runs on.
    std::vector<milliseconds> ping_for(milliseconds span)
    {
        if (!pinger) {
            return {};
        }
        pinger->start();
        std::this_thread::sleep_for(span);
        pinger->stop();
        return pinger->take_samples();
    }

    // The limit for the pings that follow: from the longest of five quiet seconds now (as many pings as
    // the abuse is then measured over).
    milliseconds quiet_ping_limit()
    {
        const auto quiet = qm::test::percentile(ping_for(5s), 1.0);
        const auto limit = ping_limit(quiet);
        std::cout << fmt::format("GUI ping longest before: {} ms; limit {} ms\n", quiet.count(),
                                 limit.count());
        return limit;
    }

    std::string output() const { return qm::test::program_output(root, config / "logs"); }

    qm::test::TempDir dir{"qm-abuse"};
    std::vector<qm::test::SimTrack> tracks;
    std::filesystem::path root;
    std::filesystem::path config;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
    std::unique_ptr<qm::test::GuiPinger> pinger;
};

// A console gone wrong: 10,000 "record cue" messages at 2,000 a second. The main window keeps
// answering (it is updated once per refresh, not once per message, and draws only the rows and markers
// in view), no backlog grows the program, and SIGTERM five seconds later ends it quickly with every
// recorded cue saved.
TEST_F(AbusedProgram, AControlFloodKeepsTheWindowAnsweringAndShutdownQuickWithEveryCueSaved)
{
    start_run("flood", 0);
    ASSERT_TRUE(program && pinger);
    const milliseconds limit = quiet_ping_limit();
    const long before = qm::test::resident_kib(program->pid());
    ASSERT_GT(before, 0);

    constexpr int kMessages = 10000;
    constexpr int kPerSecond = 2000;
    auto message = qm::osc::encode_osc_packet({qm::OscMessage{"/deck/record_cue", {std::int32_t{1}}}});
    ASSERT_TRUE(message);
    asio::io_context io;
    udp::socket console(io, udp::endpoint(udp::v4(), 0));
    const udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), kOscInPort);
    long peak = before;
    pinger->start();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMessages; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / kPerSecond));
        console.send_to(asio::buffer(*message), target);
        if (i % 500 == 0) {
            peak = std::max(peak, qm::test::resident_kib(program->pid()));
        }
    }
    // Five seconds after the flood: the windows hold 10,000 cues; what may not be there is a backlog.
    long settled = 0;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        settled = qm::test::resident_kib(program->pid());
        peak = std::max(peak, settled);
    }
    pinger->stop();
    const auto pings = pinger->take_samples();
    const auto p99 = qm::test::percentile(pings, 0.99);
    std::cout << fmt::format("GUI ping during and 5 s after the flood: {} pings, median {} ms, p99 {} ms, "
                             "longest {} ms\n",
                             pings.size(), qm::test::percentile(pings, 0.5).count(), p99.count(),
                             qm::test::percentile(pings, 1.0).count());
    std::cout << "resident size: " << before / 1024 << " MiB before the flood, peak " << peak / 1024
              << " MiB, " << settled / 1024 << " MiB with the 10,000 cues shown\n";
    EXPECT_LT(p99, limit);
    EXPECT_LT(peak, settled + 64L * 1024) << "a backlog grew the program during the flood";
    EXPECT_LT(peak, 1024L * 1024) << "the flood grew the program to " << peak / 1024 << " MiB";

    // On a loaded machine the kernel may drop some datagrams before the program reads them; every
    // message that reached the program is a cue that must be saved.
    const std::uint64_t dropped = qm::test::udp_drops(kOscInPort);
    std::cout << "datagrams dropped by the kernel: " << dropped << "\n";
    ASSERT_LT(dropped, static_cast<std::uint64_t>(kMessages / 10)) << "the program hardly read the flood";
    const auto ended_after = end_run();
    std::cout << "SIGTERM to exit: " << ended_after.count() << " ms\n";
    EXPECT_LT(ended_after, 5s);
    EXPECT_EQ(saved_cues(config / "project.ods"), static_cast<std::size_t>(kMessages) - dropped);
}

// 10,000 cues on the playing track, against 100 and none: start-up takes about as long, the main
// window answers while the markers are in view, and the program holds little more memory.
TEST_F(AbusedProgram, TenThousandCuesOnThePlayingTrackCostLittleMoreThanNone)
{
    struct Run
    {
        int cues;
        milliseconds start_up{0};
        long private_kib = 0;
        milliseconds p99{0};
        milliseconds longest{0};
    };
    std::vector<Run> runs{{0}, {100}, {10000}};
    for (auto& run : runs) {
        run.start_up = start_run(fmt::format("cues-{}", run.cues), run.cues);
        ASSERT_TRUE(program && pinger);
        run.private_kib = settled_private_kib();
        const auto pings = ping_for(5s);
        run.p99 = qm::test::percentile(pings, 0.99);
        run.longest = qm::test::percentile(pings, 1.0);
        std::cout << fmt::format(
            "{:>6} cues: start-up {} ms, GUI ping p99 {} ms over {} pings, private memory "
            "{} MiB\n",
            run.cues, run.start_up.count(), run.p99.count(), pings.size(), run.private_kib / 1024);
        end_run();
    }
    EXPECT_LT(runs[2].start_up, runs[1].start_up + 1s);
    EXPECT_LT(runs[2].p99, ping_limit(runs[0].longest));
    EXPECT_LT(runs[2].private_kib, runs[0].private_kib + 50L * 1024);
}

// Scripts that try to hang the program in one call of the string library: the global script at load, a
// global handler on the beat and cue scripts. Each ends with the time budget's error, the scripts after
// it still run, and SIGTERM ends the program quickly.
TEST_F(AbusedProgram, ScriptsThatTryToHangEndWithTheirBudgetAndShutdownStaysQuick)
{
    constexpr std::uint32_t kFirstCue = 1;
    constexpr int kCues = 200;
    qm::scripting::ScriptMap scripts;
    scripts[qm::kGlobalScriptId] = R"(
beats = 0
function onBeat(deck, beat)
  beats = beats + 1
  if beats == 1 then
    string.find(string.rep("a", 40000), string.rep("a-", 4) .. "b")
  end
  print("beat handler alive " .. beats)
end
string.find(string.rep("a", 200), string.rep("a-", 4) .. "b")
)";
    // Every fourth cue's script tries to hang; the others report that they ran.
    for (std::uint32_t id = kFirstCue; id < kFirstCue + kCues; ++id) {
        scripts[id] = id % 4 == 1 ? R"(string.gsub(string.rep("a", 40000), string.rep("a-", 4) .. "b", "x"))"
                                  : fmt::format("print('cue script alive {}')", id);
    }
    start_run("scripts", kCues, scripts);
    ASSERT_TRUE(program);

    // Deck 1 on air, so its cues fire as it passes them.
    asio::io_context io;
    udp::socket console(io, udp::endpoint(udp::v4(), 0));
    const udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), kOscInPort);
    for (const char* address : {"/deck/select", "/live"}) {
        const auto message = qm::osc::encode_osc_packet({qm::OscMessage{address, {std::int32_t{1}}}});
        ASSERT_TRUE(message);
        console.send_to(asio::buffer(*message), target);
    }
    const auto printed = [this](const std::string& text) {
        return qm::test::eventually(
            [&] { return qm::test::read_text(root / "stdout.txt").find(text) != std::string::npos; }, 30s,
            100ms);
    };
    // The errors name the chunk and line before the budget's text. Gives the pattern's first group (the
    // whole match when it has none) once the log holds it.
    const auto logged = [this](const std::string& pattern) -> std::optional<std::string> {
        const std::regex wanted(pattern);
        std::optional<std::string> found;
        qm::test::eventually(
            [&] {
                const std::string log = qm::test::log_text(config / "logs");
                std::smatch match;
                if (std::regex_search(log, match, wanted)) {
                    found = match[match.size() > 1 ? 1 : 0].str();
                }
                return found.has_value();
            },
            30s, 100ms);
        return found;
    };
    EXPECT_TRUE(logged(R"(Failed to run global script on load: \S+ script exceeded its time budget)"))
        << output();
    EXPECT_TRUE(logged(R"(Lua error in global onBeat\(\): \S+ script exceeded its time budget)")) << output();
    EXPECT_TRUE(printed("beat handler alive 2")) << output();
    // A cue that tried to hang, then the one after it, which ran.
    const auto hung = logged(R"(Lua error \(cue (\d+)\): \S+ script exceeded its time budget)");
    ASSERT_TRUE(hung) << "no cue script ended with the budget's error\n" << output();
    EXPECT_TRUE(printed(fmt::format("cue script alive {}", std::stoul(*hung) + 1))) << output();

    const auto ended_after = end_run();
    std::cout << "SIGTERM to exit with scripts that tried to hang: " << ended_after.count() << " ms\n";
    EXPECT_LT(ended_after, 3s);
}

// A time datagram of the feed (kind 1, an 11-element MessagePack array: six doubles, three floats,
// the deck and the beat) for source deck `deck`.
std::vector<std::uint8_t> feed_time_datagram(std::uint8_t deck)
{
    std::vector<std::uint8_t> out{1, 0x9b};
    const auto put_be = [&out](std::uint64_t bits, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    };
    for (int i = 0; i < 6; ++i) {
        out.push_back(0xcb);
        put_be(std::bit_cast<std::uint64_t>(1.5 * i), 8);
    }
    for (int i = 0; i < 3; ++i) {
        out.push_back(0xca);
        put_be(std::bit_cast<std::uint32_t>(0.5F), 4);
    }
    out.push_back(deck);
    out.push_back(3);
    return out;
}

// One datagram from each of `count` loopback senders 127.1.0.1 onwards (the namespace answers for the
// whole 127/8), spread evenly over `span`, each from a socket of its own.
void send_from_many(std::size_t count, milliseconds span, const std::vector<std::uint8_t>& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kFeedPort);
    to.sin_addr.s_addr = htonl(0x7f000001);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            std::this_thread::sleep_until(start + span * static_cast<long>(i) / static_cast<long>(count));
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f010001U + static_cast<std::uint32_t>(i));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
        (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to);
        ::close(fd);
    }
}

// One valid feed datagram from each of 20,000 loopback senders in about 1.2 s: the source list stays
// at its cap (the assigned gateway kept, a few rate-limited lines logged), the program grows by less
// than 20 MB, its window keeps answering, and SIGTERM ends it within 2 s.
TEST_F(AbusedProgram, TwentyThousandFeedSendersGrowNothingAndShutdownStaysQuick)
{
    start_run("senders", 0);
    ASSERT_TRUE(program && pinger);
    const milliseconds limit = quiet_ping_limit();
    const long before = settled_private_kib();
    ASSERT_GT(before, 0);

    constexpr std::size_t kSenders = 20000;
    pinger->start();
    send_from_many(kSenders, 1200ms, feed_time_datagram(1));
    long peak = before;
    long settled = 0;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        settled = qm::test::private_kib(program->pid());
        peak = std::max(peak, settled);
    }
    pinger->stop();
    const auto pings = pinger->take_samples();
    const std::uint64_t dropped = qm::test::udp_drops(kFeedPort);
    std::cout << fmt::format("{} senders: private memory {} KiB before, peak {} KiB, {} KiB 3 s after; GUI "
                             "ping p99 {} ms; datagrams dropped by the kernel: {}\n",
                             kSenders, before, peak, settled, qm::test::percentile(pings, 0.99).count(),
                             dropped);
    EXPECT_LT(peak - before, 20L * 1024) << "the senders grew the program";
    EXPECT_LT(qm::test::percentile(pings, 0.99), limit);

    const std::string log = qm::test::log_text(config / "logs");
    EXPECT_NE(log.find("Feed source 127.0.0.3 listed"), std::string::npos) << "the gateway was listed";
    std::size_t listed_lines = 0;
    for (auto at = log.find("Feed source "); at != std::string::npos; at = log.find("Feed source ", at + 1)) {
        ++listed_lines;
    }
    std::cout << "\"Feed source ... listed\" lines: " << listed_lines << "\n";
    EXPECT_LT(listed_lines, 100U) << "a line per new sender is rate-limited";

    const auto ended_after = end_run();
    std::cout << "SIGTERM to exit after 20,000 senders: " << ended_after.count() << " ms\n";
    EXPECT_LT(ended_after, 2s);
}

// `count` group chat datagrams as another instance sends them, each under a nonce of its own.
std::vector<std::vector<std::uint8_t>> chat_datagrams(std::size_t count,
                                                      const std::optional<std::string>& key)
{
    qm::web::SharedChatState peer;
    peer.build_chat_ciphers(key);
    qm::testing::RecordingNetSender net;
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        (void)peer.send(net, "video wall", fmt::format("message {} of the flood", i));
        // Each send posts the same datagram to the group and as a broadcast: one of them is enough.
        const auto posted = net.take();
        if (!posted.empty()) {
            if (const auto* send =
                    qm::service_command_alternative<qm::brv::FeedGroupCommand, qm::brv::SendUdp>(posted[0])) {
                out.push_back(send->payload);
            }
        }
    }
    return out;
}

// The datagrams to 127.0.0.1's feed port from 127.0.0.3 at `per_second`, in bursts every 10 ms.
void send_paced(const std::vector<std::vector<std::uint8_t>>& datagrams, std::size_t per_second)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000003);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kFeedPort);
    to.sin_addr.s_addr = htonl(0x7f000001);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t burst = std::max<std::size_t>(1, per_second / 100);
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        if (i % burst == 0) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * i / per_second));
        }
        (void)::sendto(fd, datagrams[i].data(), datagrams[i].size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
}

// Operator chat as a flood: 5,000 valid group datagrams a second for 10 s (the key nobody set is
// public), then as many under another key. The history and the rows stay at their cap, so the private
// memory is flat once the cap is reached; the failed decryptions are summarised in a few lines; the
// window keeps answering within 50 ms (p99); SIGTERM still ends the program with its saves.
TEST_F(AbusedProgram, AChatFloodIsCappedSummarisedAndKeepsTheWindowAnswering)
{
    start_run("chat", 0);
    ASSERT_TRUE(program && pinger);
    const auto quiet = qm::test::percentile(ping_for(5s), 1.0);
    const milliseconds limit = std::max(milliseconds(50), 2 * quiet);
    const long before = settled_private_kib();
    ASSERT_GT(before, 0);

    constexpr std::size_t kRate = 5000;
    const auto valid = chat_datagrams(kRate * 10, std::nullopt);
    const auto foreign = chat_datagrams(kRate * 10, std::string("another show's key"));
    ASSERT_EQ(valid.size(), kRate * 10);

    pinger->start();
    // The first two seconds fill the history to its cap; from then on nothing may grow.
    std::vector<std::vector<std::uint8_t>> first(valid.begin(), valid.begin() + kRate * 2);
    std::vector<std::vector<std::uint8_t>> rest(valid.begin() + kRate * 2, valid.end());
    send_paced(first, kRate);
    const long at_cap = qm::test::private_kib(program->pid());
    send_paced(rest, kRate);
    const long after_valid = qm::test::private_kib(program->pid());
    send_paced(foreign, kRate);
    std::this_thread::sleep_for(1s);
    const long after_foreign = qm::test::private_kib(program->pid());
    pinger->stop();
    // The warning's window has passed: the next failure is written with the count of those left out.
    send_paced({foreign.back()}, kRate);
    EXPECT_TRUE(qm::test::wait_for_log(config / "logs", "similar lines suppressed", 10s)) << output();
    const auto pings = pinger->take_samples();
    std::cout << fmt::format(
        "chat flood: private memory {} KiB before, {} KiB at the cap, {} KiB after 8 s more, "
        "{} KiB after the foreign key; GUI ping p99 {} ms (limit {} ms); datagrams dropped "
        "by the kernel: {}\n",
        before, at_cap, after_valid, after_foreign, qm::test::percentile(pings, 0.99).count(), limit.count(),
        qm::test::udp_drops(kFeedPort));
    EXPECT_LT(after_valid - at_cap, 8L * 1024) << "the flood grew the program after the cap";
    EXPECT_LT(after_foreign - at_cap, 8L * 1024) << "the foreign key's flood grew the program";
    EXPECT_LT(qm::test::percentile(pings, 0.99), limit);

    const std::string log = qm::test::log_text(config / "logs");
    std::size_t warned = 0;
    for (auto at = log.find("Chat decryption failed"); at != std::string::npos;
         at = log.find("Chat decryption failed", at + 1)) {
        ++warned;
    }
    std::cout << "\"Chat decryption failed\" lines: " << warned << "\n";
    EXPECT_GE(warned, 1U);
    EXPECT_LT(warned, 200U) << "a line per failed datagram is rate-limited";
    EXPECT_EQ(log.find("message 1 of the flood"), std::string::npos) << "no plaintext is logged";

    const auto ended_after = end_run();
    std::cout << "SIGTERM to exit after the chat flood: " << ended_after.count() << " ms\n";
    EXPECT_TRUE(std::filesystem::exists(config / "state.json")) << "the shutdown's saves ran";
    EXPECT_LT(ended_after, 3s);
}

} // namespace
