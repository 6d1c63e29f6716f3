// Three of our Link nodes in one namespace, each on a clock of its own set 0, 7.3 and 40 s apart: they
// meet in one session, their ghost times agree (also with one clock running 20 ppm fast), a tempo pushed
// on one reaches every announcement, and a node that stops leaves the others' counts at once.
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/node/app_session_state.hpp"
#include "net/link/node/instance.hpp"
#include "net/link/peers/peer_probes.hpp"
#include "support/asio_run.hpp"
#include "support/sanitizers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace qm::link::test {
namespace {

constexpr std::size_t kNodes = 3;

// Every UDP datagram on the loopback interface, unicast ones included: a node answers each ALIVE with a
// RESPONSE to its sender, which counts as its announcement too and defers its next ALIVE by the spacing
// between sends, so the group's traffic alone does not show every node's announced state.
class LoopbackCapture
{
  public:
    LoopbackCapture()
    {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IP));
        EXPECT_GE(fd_, 0) << "a packet socket needs the namespace's capabilities";
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    }
    ~LoopbackCapture() { ::close(fd_); }
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // The UDP payloads received so far (a loopback datagram may show twice: out and in).
    std::vector<std::vector<std::uint8_t>> take()
    {
        std::vector<std::vector<std::uint8_t>> all;
        for (int i = 0; i < 1000; ++i) {
            std::array<std::uint8_t, 2048> buffer{};
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got < static_cast<ssize_t>(sizeof(iphdr))) {
                break;
            }
            iphdr ip{};
            std::memcpy(&ip, buffer.data(), sizeof(ip));
            const std::size_t header = std::size_t{ip.ihl} * 4;
            if (ip.protocol != IPPROTO_UDP || static_cast<std::size_t>(got) < header + sizeof(udphdr)) {
                continue;
            }
            all.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(header + sizeof(udphdr)),
                             buffer.begin() + got);
        }
        return all;
    }

  private:
    int fd_ = -1;
};

// The test thread plays the network thread: it starts, disables and drops the nodes and pushes tempos.
class ThreeNodes : public ::testing::Test
{
  protected:
    void start_all(double fast_rate = 1.0)
    {
        const std::array<io::Clock::duration, kNodes> offsets{0s, 7300ms, 40s};
        for (std::size_t i = 0; i < kNodes; ++i) {
            const auto clock = std::make_shared<SkewedClock>(offsets[i], i == 1 ? fast_rate : 1.0);
            std::optional<Result<std::unique_ptr<LinkInstance>>> started;
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> { started.emplace(co_await start_link_io(LinkWorld{clock})); },
                [](std::exception_ptr e) { EXPECT_FALSE(e); });
            ASSERT_TRUE(qm::test::run_until(
                io, [&] { return started.has_value(); }, 10s));
            ASSERT_TRUE(*started) << started->error();
            nodes[i] = std::move(**started);
        }
        started_at = Steady::now();
    }
    void TearDown() override
    {
        for (auto& node : nodes) {
            if (node) {
                stop(node);
            }
        }
    }
    void stop(std::unique_ptr<LinkInstance>& node)
    {
        bool done = false;
        asio::co_spawn(io, disable_link(*node), [&](std::exception_ptr e) {
            EXPECT_FALSE(e);
            done = true;
        });
        EXPECT_TRUE(qm::test::run_until(
            io, [&] { return done; }, 5s));
        node.reset();
    }

    ControllerRecords& records(std::size_t i) { return nodes[i]->records(); }
    // Runs `read` on node i's own IO thread and gives its result. The node's tasks take most records with
    // a single try and skip their change when another thread holds one: a test reading from its own
    // thread would make them skip work no peer could ever make them skip.
    template <typename Read> auto on_node(std::size_t i, Read read)
    {
        using Value = decltype(read(records(i)));
        auto result = std::make_shared<std::promise<Value>>();
        auto future = result->get_future();
        const bool posted = nodes[i]->runtime().post(
            [result, read, &records = records(i)]() mutable { result->set_value(read(records)); });
        if (!posted || future.wait_for(1s) != std::future_status::ready) {
            ADD_FAILURE() << "node " << i << " did not answer on its IO thread";
            return Value{};
        }
        return future.get();
    }
    PeerState announced(std::size_t i)
    {
        return on_node(i, [](ControllerRecords& r) { return r.gateway.self_peer_state->get(); });
    }
    std::size_t peer_count(std::size_t i)
    {
        return on_node(i, [](ControllerRecords& r) { return r.session_peer_count->get(); });
    }
    // The clock is read after the transform: a wait for the record must not age the instant.
    TimeSpan ghost_now(std::size_t i)
    {
        const GhostXForm xform = records(i).session_state->get().ghost_xform;
        return host_to_ghost(xform, host_time_now(records(i)));
    }
    // Node j's measurement endpoint as node i heard it announced.
    std::optional<asio::ip::udp::endpoint> measurement_endpoint(std::size_t i, std::size_t j)
    {
        const NodeId id = announced(j).node_id;
        const auto peers = on_node(i, [](ControllerRecords& r) { return r.gateway.peers->get(); });
        for (const PeerState& peer : peers) {
            if (peer.node_id == id && peer.measurement_endpoint) {
                return asio::ip::udp::endpoint(peer.measurement_endpoint->address,
                                               peer.measurement_endpoint->port);
            }
        }
        return std::nullopt;
    }
    bool one_session()
    {
        for (std::size_t i = 0; i < kNodes; ++i) {
            if (announced(i).session_id != announced(0).session_id || peer_count(i) != kNodes - 1) {
                return false;
            }
        }
        return true;
    }
    // Waits on the real clock while the nodes run on their own threads.
    template <typename Pred> bool wait_for(Pred done, std::chrono::milliseconds limit)
    {
        const auto deadline = Steady::now() + limit;
        while (!done()) {
            if (Steady::now() >= deadline) {
                return false;
            }
            io.run_for(2ms);
        }
        return true;
    }
    // The best of `tries` probes of node j from node i (the one with the shortest round trip), in µs. An
    // offset is known only to within half its round trip, and a node busy for a few milliseconds answers
    // every try of a round late: such a round is tried again a little later, a bounded number of times.
    std::optional<double> probe(int fd, std::size_t i, std::size_t j, int tries)
    {
        constexpr double kPreciseRoundTripUs = 400.0;
        const auto peer = measurement_endpoint(i, j);
        if (!peer) {
            ADD_FAILURE() << "node " << i << " has no measurement endpoint of node " << j;
            return std::nullopt;
        }
        std::optional<GhostProbe> best;
        for (int round = 0; round < 10 && (!best || best->round_trip_us > kPreciseRoundTripUs); ++round) {
            if (round > 0) {
                std::this_thread::sleep_for(5ms);
            }
            const auto probe = best_ghost_probe(
                fd, *peer, [&] { return ghost_now(i); }, tries);
            if (probe && (!best || probe->round_trip_us < best->round_trip_us)) {
                best = probe;
            }
        }
        if (!best) {
            ADD_FAILURE() << "no pong of node " << j << " for node " << i;
            return std::nullopt;
        }
        return best->offset_us;
    }
    // One probe of every ordered pair: the offsets in µs.
    std::vector<double> probe_all(int fd, int tries)
    {
        std::vector<double> offsets;
        for (std::size_t i = 0; i < kNodes; ++i) {
            for (std::size_t j = 0; j < kNodes; ++j) {
                if (i != j) {
                    if (const auto offset = probe(fd, i, j, tries)) {
                        offsets.push_back(std::abs(*offset));
                    }
                }
            }
        }
        return offsets;
    }

    asio::io_context io;
    std::array<std::unique_ptr<LinkInstance>, kNodes> nodes;
    Steady::time_point started_at;
};

void report(const char* what, const std::vector<double>& values, const char* unit)
{
    std::cout << "figure " << what << ": median " << percentile(values, 0.5) << " " << unit << ", p99 "
              << percentile(values, 0.99) << " " << unit << ", max " << percentile(values, 1.0) << " " << unit
              << ", n " << values.size() << "\n";
}

TEST_F(ThreeNodes, MeetAgreeFollowAPushAndSeeALeaver)
{
    start_all();
    ASSERT_TRUE(wait_for([&] { return one_session(); }, 2s))
        << "counts " << peer_count(0) << " " << peer_count(1) << " " << peer_count(2);
    std::cout << "figure one session after "
              << std::chrono::duration<double, std::milli>(Steady::now() - started_at).count() << " ms\n";

    const int fd = open_probe_socket();
    ASSERT_GE(fd, 0);
    const auto offsets = probe_all(fd, 10);
    ::close(fd);
    ASSERT_EQ(offsets.size(), kNodes * (kNodes - 1));
    for (const double offset : offsets) {
        EXPECT_LT(offset, 200.0 * qm::test::kRealTimeBoundScale);
    }
    report("|ghost offset| between our nodes", offsets, "us");

    // A push on node 0: within 150 ms every node announces the same timeline, byte for byte, in its ALIVEs
    // or in the RESPONSEs with which it answers the others'.
    LoopbackCapture announcements;
    (void)announcements.take();
    push_tempo(records(0), 7.0, 133.0);
    const auto pushed = Steady::now();
    std::map<NodeId, std::vector<std::uint8_t>> latest;
    const auto all_equal = [&] {
        for (const auto& datagram : announcements.take()) {
            const auto heard = read_announcement(datagram, Steady::now());
            if (heard && (heard->message_type == kAlive || heard->message_type == kResponse) &&
                !heard->timeline.empty()) {
                latest[heard->node] = heard->timeline;
            }
        }
        if (latest.size() != kNodes) {
            return false;
        }
        for (const auto& [node, timeline] : latest) {
            if (timeline != latest.begin()->second) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(wait_for(all_equal, 1s)) << "the nodes announce different timelines";
    const auto agreed = Steady::now() - pushed;
    EXPECT_LE(agreed, 150ms);
    EXPECT_EQ(announced(0).timeline.tempo.value, 133.0);
    std::cout << "figure every tmln equal after " << std::chrono::duration<double, std::milli>(agreed).count()
              << " ms\n";

    // Node 2 stops: the others count one peer at once (its BYEBYE), not after its time-out.
    stop(nodes[2]);
    const auto stopped = Steady::now();
    ASSERT_TRUE(wait_for([&] { return peer_count(0) == 1 && peer_count(1) == 1; }, 3s));
    const auto left = Steady::now() - stopped;
    EXPECT_LE(left, 100ms);
    std::cout << "figure counts down after " << std::chrono::duration<double, std::milli>(left).count()
              << " ms\n";
}

// A minute long: a process of its own.
class ThreeNodesDrift : public ThreeNodes
{
};

TEST_F(ThreeNodesDrift, AgreeForAMinuteWithOneClock20ppmFast)
{
    start_all(1.0 + 20e-6);
    ASSERT_TRUE(wait_for([&] { return one_session(); }, 2s));
    const int fd = open_probe_socket();
    ASSERT_GE(fd, 0);
    std::vector<double> offsets;
    const auto start = Steady::now();
    for (auto next = start; next < start + 60s; next += 1s) {
        wait_for([&] { return Steady::now() >= next; }, 2s);
        for (const double offset : probe_all(fd, 3)) {
            EXPECT_LT(offset, 1000.0 * qm::test::kRealTimeBoundScale)
                << "after " << std::chrono::duration<double>(Steady::now() - start).count() << " s";
            offsets.push_back(offset);
        }
    }
    ::close(fd);
    EXPECT_GE(offsets.size(), 60U * kNodes * (kNodes - 1));
    report("|ghost offset| with one clock 20 ppm fast", offsets, "us");
}

} // namespace
} // namespace qm::link::test
