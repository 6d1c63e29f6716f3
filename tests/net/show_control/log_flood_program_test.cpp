// The whole program in a private network namespace under two floods at full speed for a few seconds:
// OSC datagrams that are not OSC, each with its own address, and deck events from a host that is no
// source of any deck or the mixer. The log grows by a few lines per window, the lines that summarise
// the floods name them, and an error logged after the floods is written.
#include "feed_e2e/feed_sim_support.hpp"
#include "msgpack/writer.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <regex>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kGateway = 0x7f000003;
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
constexpr auto kFlood = 3s;

using Bytes = std::vector<std::uint8_t>;

// "/<address>" and the type tags ",q" (no such type), each padded to four bytes.
Bytes bad_osc(const std::string& address)
{
    Bytes out;
    for (const std::string& text : {address, std::string(",q")}) {
        out.insert(out.end(), text.begin(), text.end());
        out.resize(out.size() + 4 - text.size() % 4, 0);
    }
    return out;
}

Bytes deck_event(std::uint64_t n)
{
    Bytes out{4};
    qm::msgpack::write_array_header(out, 3);
    qm::msgpack::write_str(out, "loop_enter");
    qm::msgpack::write_uint(out, n % 4 + 1);
    qm::msgpack::write_array_header(out, 2);
    qm::msgpack::write_f64(out, static_cast<double>(n));
    qm::msgpack::write_f64(out, static_cast<double>(n) + 4.0);
    return out;
}

std::size_t count_matches(const std::string& text, const std::string& pattern)
{
    const std::regex wanted(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), wanted), std::sregex_iterator()));
}

} // namespace

TEST(LogFloodProgram, FloodsAddAFewLinesPerWindowAndALaterErrorIsWritten)
{
    qm::test::TempDir dir{"qm-log-flood"};
    const auto config = dir.path() / "QuillmarshViewerPro";
    qm::test::write_sim_feed_config(config, "127.0.0.1", kFeedPort, {kGateway, kGateway, kGateway, kGateway});
    auto settings = nlohmann::json::parse(qm::test::read_text(config / "settings.json"));
    settings["osc_enabled"] = true;
    settings["osc_receiver_ip"] = "127.0.0.1";
    settings["osc_receiver_port"] = kOscInPort;
    settings["ltc_enabled"] = false;
    settings["audio_output_enabled"] = false;
    qm::test::write_text(config / "settings.json", settings.dump(2));

    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
    ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    const auto logs = config / "logs";
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s))
        << qm::test::program_output(dir.path(), logs);
    const auto before = qm::test::log_text(logs).size();

    asio::io_context io;
    udp::socket osc_sender(io, udp::endpoint(make_address_v4("127.0.0.1"), 0));
    udp::socket stranger(io, udp::endpoint(make_address_v4("127.0.0.9"), 0));
    const udp::endpoint osc_input(make_address_v4("127.0.0.1"), kOscInPort);
    const udp::endpoint feed_input(make_address_v4("127.0.0.1"), kFeedPort);
    std::uint64_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + kFlood;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i, ++sent) {
            boost::system::error_code ignored;
            osc_sender.send_to(asio::buffer(bad_osc(fmt::format("/flood/{:08x}", sent))), osc_input, 0,
                               ignored);
            stranger.send_to(asio::buffer(deck_event(sent)), feed_input, 0, ignored);
        }
    }

    // An error after the floods: the application state cannot be saved at shutdown (a folder holds
    // its name).
    std::filesystem::remove(config / "state.json");
    std::filesystem::create_directories(config / "state.json" / "taken");
    const auto code = program->stop(20s);
    EXPECT_TRUE(code.has_value()) << "the program did not end after SIGTERM";
    program.reset();

    const auto text = qm::test::log_text(logs);
    const auto added = text.size() - before;
    std::cout << fmt::format("{} datagrams of each flood in {} s; the log grew by {} bytes\n", sent,
                             kFlood.count(), added);
    ASSERT_GT(sent, 1000u);
    // One window of each limit: a few lines of each kind plus the program's own shutdown lines.
    EXPECT_LT(added, 16u * 1024) << text.substr(before);
    EXPECT_GE(count_matches(text, R"(WARN \S+: OSC decode error: unknown type tag 'q' in /flood/)"), 1u);
    EXPECT_LE(count_matches(text, R"(WARN \S+: OSC decode error: )"), 2u * 5u);
    EXPECT_EQ(count_matches(text, R"(INFO \S+: BRV deck event from 127\.0\.0\.9:\d+, which is no source)"),
              1u)
        << text.substr(before);
    EXPECT_GE(count_matches(text, R"(ERROR \S+: Failed to [^\n]*state\.json)"), 1u) << text.substr(before);
}
