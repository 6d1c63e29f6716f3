// The quillmarsh executable fed by the feed simulator in a private network namespace: the saved
// routing brings the simulator's decks into the live deck state, and a gateway's waveform request is
// answered from the cache through the real network thread.
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "feed/codec/brv_decode.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "quillmarsh_child.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"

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

// The titles and track keys the simulator plays on its decks with its default seed and tempo.
constexpr const char* kDescribeTracks = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
from feedsim import tracks
decks = int(sys.argv[3])
listing = [{"title": t.title, "key": t.key} for t in (tracks.make_track(1, d, 0, 124.0) for d in range(1, decks + 1))]
with open(sys.argv[2], "w") as f:
    json.dump(listing, f)
)";

struct SimTrack
{
    std::string title;
    std::string key;
};

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// Polls `done` every 50 ms until it holds or `limit` has passed.
template <typename Pred> bool wait_until(Pred done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Sees every UDP datagram on the loopback interface (the namespace's root may open packet sockets):
// the program's listener holds the feed port on every address, so a gateway on 127.0.0.3 cannot bind
// that port to take the answers sent there, but they still cross the interface.
class LoopbackCapture
{
  public:
    LoopbackCapture() : fd_(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)))
    {
        if (fd_ < 0) {
            return;
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(std::exchange(fd_, -1));
        }
    }
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;
    ~LoopbackCapture()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool open() const { return fd_ >= 0; }

    // The payloads of the UDP datagrams delivered to `to`:`port` within `limit`, until `enough` came.
    std::vector<feed::Bytes> payloads_to(const std::string& to, std::uint16_t port, std::size_t enough,
                                         std::chrono::milliseconds limit)
    {
        const std::uint32_t wanted = make_address_v4(to).to_uint();
        std::vector<feed::Bytes> out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::array<std::uint8_t, 65536> buffer{};
        while (out.size() < enough) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{fd_, POLLIN, 0};
            if (left <= 0ms || ::poll(&pfd, 1, static_cast<int>(left.count())) != 1) {
                break;
            }
            sockaddr_ll from{};
            socklen_t from_size = sizeof from;
            const auto n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_size);
            // Loopback shows each datagram twice: going out and coming in. The incoming copy counts.
            if (n < 28 || from.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            const auto* ip = buffer.data();
            const std::size_t header = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
            const std::uint32_t destination = (std::uint32_t{ip[16]} << 24) | (std::uint32_t{ip[17]} << 16) |
                                              (std::uint32_t{ip[18]} << 8) | std::uint32_t{ip[19]};
            if (ip[9] != IPPROTO_UDP || destination != wanted || static_cast<std::size_t>(n) < header + 8) {
                continue;
            }
            const auto* udp_header = ip + header;
            const std::uint16_t to_port = static_cast<std::uint16_t>((udp_header[2] << 8) | udp_header[3]);
            const std::size_t length = static_cast<std::size_t>((udp_header[4] << 8) | udp_header[5]);
            if (to_port != port || length < 8 || header + length > static_cast<std::size_t>(n)) {
                continue;
            }
            out.emplace_back(udp_header + 8, udp_header + length);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

TEST(QuillmarshFeed, SimulatedDecksReachTheLiveDecksAndAWaveformRequestIsAnsweredFromTheCache)
{
    qm::test::ScratchDir scratch("qm-app-feed");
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
        tracks.push_back({entry["title"], entry["key"]});
    }
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kDecks));

    // The feed on loopback without multicast, and viewer decks 1..4 showing the simulator's decks 1..4.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    fs::create_directories(folder);
    Settings settings = default_settings();
    settings.ip = kListenIp;
    settings.port = kFeedPort;
    settings.multicast_mode = 0;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    AppStateFile state;
    for (int k = 0; k < kDecks; ++k) {
        state.sources[static_cast<std::size_t>(k)] = make_address_v4(kSimSource).to_uint();
        state.deck_assignments[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k + 1);
    }
    save_app_state(state, folder / "state.json");

    test::QuillmarshChild program(scratch.path());
    ASSERT_TRUE(program.spawned());
    const fs::path logs = folder / "logs";
    ASSERT_TRUE(test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << program.stderr_text();
    ASSERT_TRUE(test::wait_for_log(logs, "Started BRV Listener on 127.0.0.1:3650", 10s))
        << test::log_text(logs);

    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
         "--decks", std::to_string(kDecks), "--mode", "steady", "--duration", "10"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    // Each simulated deck's track reaches its viewer deck.
    for (int k = 0; k < kDecks; ++k) {
        const std::string line =
            fmt::format("Deck {} loaded \"{}\"", k + 1, tracks[static_cast<std::size_t>(k)].title);
        EXPECT_TRUE(test::wait_for_log(logs, line, 15s))
            << line << "\n"
            << test::log_text(logs) << qm::test::read_text(scratch.path() / "feed-sim.log");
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
        landed = wait_until([&] { return fs::exists(cached); }, 3000ms);
    }
    ASSERT_TRUE(landed) << "no " << cached << "\n" << test::log_text(logs);
    const auto file = qm::test::read_bytes(cached);
    ASSERT_TRUE(file && !file->empty());

    // The gateway on 127.0.0.3 asks the program for deck 1's waveform at the feed port; the program
    // streams it back from the cache to the gateway's feed port.
    LoopbackCapture capture;
    ASSERT_TRUE(capture.open()) << "cannot open a packet socket on lo: " << std::strerror(errno);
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
            for (const auto& datagram : capture.payloads_to(kSimSource, kFeedPort, wanted, 5000ms)) {
                ASSERT_GE(datagram.size(), 2u);
                auto packet = feed::decode_brv_data_packet(std::span(datagram).subspan(1));
                ASSERT_TRUE(packet) << packet.error().text;
                EXPECT_EQ(packet->type, "waveform");
                total_packets = packet->total_packets;
                total = packet->total;
                chunks[packet->order] = packet->data;
            }
        }
    }
    ASSERT_GT(total_packets, 0u) << "no answer to the waveform request\n" << test::log_text(logs);
    ASSERT_EQ(chunks.size(), total_packets) << test::log_text(logs);
    feed::Bytes payload;
    for (const auto& [order, data] : chunks) {
        payload.insert(payload.end(), data.begin(), data.end());
    }
    EXPECT_EQ(payload.size(), total);
    const auto waveform = feed::decode_waveform_data(payload);
    ASSERT_TRUE(waveform) << waveform.error().text;
    EXPECT_EQ(std::string(waveform->hash.begin(), waveform->hash.end()), tracks[0].key);
    EXPECT_TRUE(waveform->data == *file) << "the streamed waveform differs from the cached file";

    // A track that stays on its deck is logged once, however often its metadata repeats.
    const auto log = test::log_text(logs);
    for (int k = 0; k < kDecks; ++k) {
        EXPECT_EQ(count_of(log, fmt::format("Deck {} loaded ", k + 1)), 1u) << log;
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(30s), 0) << program.stderr_text() << test::log_text(logs);
    EXPECT_NE(test::log_text(logs).find("Shutting down"), std::string::npos);
}

} // namespace
} // namespace qm::app
