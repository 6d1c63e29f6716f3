// The quillmarsh executable fed by the feed simulator in a private network namespace: the saved
// routing brings the simulator's decks into the live deck state, and a gateway's waveform request is
// answered from the cache through the real network thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "feed/codec/brv_decode.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/lo_capture.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kGatewayCommandPort = 7000; // where the simulator takes waveform requests
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
constexpr int kMaxRequests = 3;

using qm::test::count_of;

// The payloads of the UDP datagrams lo delivers to `to`:`port` within `limit`, until `enough` came. The
// program's listener holds the feed port on every address, so a gateway on 127.0.0.3 cannot bind that
// port to take the answers sent there, but they still cross the interface.
std::vector<feed::Bytes> payloads_to(qm::test::LoCapture& capture, std::uint32_t to, std::uint16_t port,
                                     std::size_t enough, std::chrono::milliseconds limit)
{
    std::vector<feed::Bytes> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < enough) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto datagram = capture.next_if(left, [&](const qm::test::CapturedDatagram& d) {
            return !d.outgoing && d.destination == to && d.destination_port == port;
        });
        if (!datagram) {
            break;
        }
        out.push_back(std::move(datagram->payload));
    }
    return out;
}

TEST(QuillmarshFeed, SimulatedDecksReachTheLiveDecksAndAWaveformRequestIsAnsweredFromTheCache)
{
    qm::test::TempDir scratch("qm-app-feed");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    // The feed on loopback without multicast, and viewer decks 1..4 showing the simulator's decks 1..4.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const std::uint32_t sim_source = make_address_v4(kSimSource).to_uint();
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort,
                                                            std::vector<std::uint32_t>(kDecks, sim_source)));

    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path());
    ASSERT_TRUE(program);
    const fs::path logs = folder / "logs";
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << program->stderr_text();
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Started BRV Listener on 127.0.0.1:3650", 10s))
        << qm::test::log_text(logs);

    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
         "--decks", std::to_string(kDecks), "--mode", "steady", "--duration", "10"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    // Each simulated deck's track reaches its viewer deck.
    for (int k = 0; k < kDecks; ++k) {
        const std::string line =
            fmt::format("Deck {} loaded \"{}\"", k + 1, tracks[static_cast<std::size_t>(k)].title);
        EXPECT_TRUE(qm::test::wait_for_log(logs, line, 15s))
            << line << "\n"
            << qm::test::log_text(logs) << qm::test::read_text(scratch.path() / "feed-sim.log");
    }

    // Deck 1's waveform, asked of the simulator as the program's address: the transfer goes to the
    // program's feed port and the listener stores it in the cache.
    const fs::path cached = folder / "cache" / (tracks[0].key + ".rwf");
    asio::io_context io;
    udp::socket asker(io, udp::endpoint(make_address_v4(kListenIp), 0));
    const std::array<std::uint8_t, 2> request{3, 1};
    bool landed = false;
    for (int requests = 0; !landed && requests < kMaxRequests; ++requests) {
        asker.send_to(asio::buffer(request), udp::endpoint(make_address_v4(kSimSource), kGatewayCommandPort));
        landed = qm::test::eventually([&] { return fs::exists(cached); }, 3000ms, 50ms);
    }
    ASSERT_TRUE(landed) << "no " << cached << "\n" << qm::test::log_text(logs);
    const auto file = qm::test::read_bytes(cached);
    ASSERT_TRUE(file && !file->empty());

    // The gateway on 127.0.0.3 asks the program for deck 1's waveform at the feed port; the program
    // streams it back from the cache to the gateway's feed port.
    qm::test::LoCapture capture;
    udp::socket gateway(io, udp::endpoint(make_address_v4(kSimSource), 0));
    std::map<std::uint32_t, feed::Bytes> chunks;
    std::uint32_t total_packets = 0;
    std::uint64_t total = 0;
    for (int requests = 0; requests < kMaxRequests && (total_packets == 0 || chunks.size() < total_packets);
         ++requests) {
        gateway.send_to(asio::buffer(request), udp::endpoint(make_address_v4(kListenIp), kFeedPort));
        // The first chunk, then the rest of the stream (chunks go out a few milliseconds apart).
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t wanted = total_packets == 0 ? 1 : total_packets - chunks.size();
            for (const auto& datagram : payloads_to(capture, sim_source, kFeedPort, wanted, 5000ms)) {
                ASSERT_GE(datagram.size(), 2u);
                auto packet = feed::decode_brv_data_packet(std::span(datagram).subspan(1));
                ASSERT_TRUE(packet) << packet.error();
                EXPECT_EQ(packet->type, "waveform");
                total_packets = packet->total_packets;
                total = packet->total;
                chunks[packet->order] = packet->data;
            }
        }
    }
    ASSERT_GT(total_packets, 0u) << "no answer to the waveform request\n" << qm::test::log_text(logs);
    ASSERT_EQ(chunks.size(), total_packets) << qm::test::log_text(logs);
    feed::Bytes payload;
    for (const auto& [order, data] : chunks) {
        payload.insert(payload.end(), data.begin(), data.end());
    }
    EXPECT_EQ(payload.size(), total);
    const auto waveform = feed::decode_waveform_data(payload);
    ASSERT_TRUE(waveform) << waveform.error();
    EXPECT_EQ(std::string(waveform->hash.begin(), waveform->hash.end()), tracks[0].key);
    EXPECT_TRUE(waveform->data == *file) << "the streamed waveform differs from the cached file";

    // A track that stays on its deck is logged once, however often its metadata repeats.
    const auto log = qm::test::log_text(logs);
    for (int k = 0; k < kDecks; ++k) {
        EXPECT_EQ(count_of(log, fmt::format("Deck {} loaded ", k + 1)), 1u) << log;
    }

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(30s), 0) << program->stderr_text() << qm::test::log_text(logs);
    EXPECT_NE(qm::test::log_text(logs).find("Shutting down"), std::string::npos);
}

// A garbled beat grid and cue file beside a good waveform, found when the track comes back to a deck
// and when the program starts again: both are removed, the deck's source is asked for the track and
// the good files come back byte for byte. Start-up also removes what an interrupted cache write left.
TEST(QuillmarshFeed, GarbledCacheFilesAreAskedForAgainAndComeBackByteForByte)
{
    qm::test::TempDir scratch("qm-app-heal");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", 1, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const std::uint32_t sim_source = make_address_v4(kSimSource).to_uint();
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, {sim_source}));
    const fs::path logs = folder / "logs";
    const fs::path cache = folder / "cache";
    const std::array<fs::path, 3> files{cache / (tracks[0].key + ".rwf"), cache / (tracks[0].key + ".bg"),
                                        cache / (tracks[0].key + ".cues")};
    const fs::path sim_log = scratch.path() / "feed-sim.log";

    // Deck 1 plays the first track of `seed`; one encoding throughout, so every answer carries the same
    // bytes.
    std::optional<qm::test::ChildProcess> simulator;
    const auto play = [&](int seed, const char* transfers = "paced") {
        simulator.reset();
        simulator = qm::test::ChildProcess::start(
            {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
             "--decks", "1", "--mode", "steady", "--encoding", "name", "--seed", std::to_string(seed),
             "--duration", "120", "--transfers", transfers},
            sim_log);
        return simulator.has_value();
    };
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::array<std::optional<feed::Bytes>, 3> good;
    const auto restored = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (qm::test::read_bytes(files[i]) != good[i]) {
                return false;
            }
        }
        return true;
    };
    const std::string garbled = "\x93\x01\xc1 garbled";
    // Garbles the beat grid and the cues, waits until the program finds them and until the good files
    // are back; prints how long that took.
    const auto heals = [&](const std::function<void()>& bring_back, const char* when) {
        // Counted first: the program may still be checking the files of the answer before (an arrival
        // handled after the files were restored), and then finds the garbled ones at once.
        const std::size_t removed_before = count_of(qm::test::log_text(logs), "Removed broken cache file ");
        qm::test::write_text(files[1], garbled);
        qm::test::write_text(files[2], garbled);
        bring_back();
        ASSERT_TRUE(qm::test::eventually(
            [&] {
                return count_of(qm::test::log_text(logs), "Removed broken cache file ") >= removed_before + 2;
            },
            30000ms, 10ms))
            << qm::test::log_text(logs);
        const auto found = std::chrono::steady_clock::now();
        EXPECT_TRUE(qm::test::eventually(restored, 20000ms, 10ms))
            << when << "\n"
            << qm::test::log_text(logs) << qm::test::read_text(sim_log);
        std::cout << when << ": restored " << ms(std::chrono::steady_clock::now() - found)
                  << " ms after the broken files were found\n";
    };

    ASSERT_TRUE(play(1)) << "cannot start " << qm::test::kFeedSim;
    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path());
    ASSERT_TRUE(program);
    // The first track change asks for the track, which is not cached yet.
    ASSERT_TRUE(qm::test::eventually(
        [&] {
            return std::all_of(files.begin(), files.end(), [](const fs::path& f) { return fs::exists(f); });
        },
        20000ms, 50ms))
        << qm::test::log_text(logs) << qm::test::read_text(sim_log);
    ASSERT_TRUE(qm::test::eventually(
        [&] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                good[i] = qm::test::read_bytes(files[i]);
            }
            return good[0] && good[1] && good[2] && !good[0]->empty();
        },
        5000ms, 50ms));

    // While running: another track, then the first one back on the deck.
    ASSERT_NO_FATAL_FAILURE(heals(
        [&] {
            ASSERT_TRUE(play(2));
            ASSERT_TRUE(qm::test::eventually(
                [&] { return count_of(qm::test::log_text(logs), "Deck 1 loaded ") >= 2; }, 20000ms, 20ms))
                << qm::test::log_text(logs);
            ASSERT_TRUE(play(1));
        },
        "while running"));

    // The request's answer is lost (its source stops answering, as a gateway that goes away would): the
    // next load of the track asks again for the files that were removed.
    ASSERT_NO_FATAL_FAILURE(heals(
        [&] {
            ASSERT_TRUE(play(2));
            ASSERT_TRUE(qm::test::eventually(
                [&] { return count_of(qm::test::log_text(logs), "Deck 1 loaded ") >= 4; }, 20000ms, 20ms))
                << qm::test::log_text(logs);
            ASSERT_TRUE(play(1, "off"));
            ASSERT_TRUE(qm::test::eventually(
                [&] { return count_of(qm::test::log_text(logs), "Deck 1 loaded ") >= 5; }, 20000ms, 20ms))
                << qm::test::log_text(logs);
            ASSERT_TRUE(play(2));
            ASSERT_TRUE(qm::test::eventually(
                [&] { return count_of(qm::test::log_text(logs), "Deck 1 loaded ") >= 6; }, 20000ms, 20ms))
                << qm::test::log_text(logs);
            ASSERT_TRUE(play(1));
        },
        "after a lost answer"));

    // After a restart, with what an interrupted cache write left beside the files.
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(30s), 0) << program->stderr_text() << qm::test::log_text(logs);
    const fs::path temporary = cache / ("." + tracks[0].key + ".rwf.tmp-k3v9x0aa");
    qm::test::write_text(temporary, "half a waveform");
    ASSERT_NO_FATAL_FAILURE(heals(
        [&] {
            program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path());
            ASSERT_TRUE(program);
        },
        "after a restart"));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_NE(
        qm::test::log_text(logs).find("Removed " + temporary.string() + ", left by an interrupted save"),
        std::string::npos);
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(30s), 0) << program->stderr_text() << qm::test::log_text(logs);
}

} // namespace
} // namespace qm::app
