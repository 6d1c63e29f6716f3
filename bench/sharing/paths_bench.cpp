// The sharing paths' clock and node list:
//   BM_OnReply: one clock reply taken into a path's clock (target: under 100 ns);
//   BM_NodeListTaken: a "nodes" message of 10,000 nodes decoded, compared and published in one step on the
//     network thread (target: under 5 ms);
//   BM_ClockOffsetOnLoopback: a path to the scripted test node on loopback, probed for 2 s; the counter
//     error_us is how far the path's estimate of the node's clock lies from the node's own clock (target:
//     within 200 us), min_rtt_us the path's minimum round trip.
#include "sharing/path_clock.hpp"
#include "sharing/path_tasks.hpp"
#include "sharing/sharing_path.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "msgpack/writer.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"
#include "support/asio_run.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cmath>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qm::sharing::PathClock;

// Measures the clock and node list on made-up input in memory, then the clock again over a real
// QUIC connection. The in-memory runs keep one PathClock or NodeList across all iterations, so
// each step starts from the state the last one left. The loopback run has no network thread: the
// path's coroutine advances only while run_until turns the io_context. Each of its rounds
// connects, starts the path, lets it probe, compares the estimate with the node's clock as
// computed here, and stops the path again.
const std::string kRoomHost = "12345678." + std::string(qm::sharing::kSharingDomain);
// The node's script adds this to its clock and the comparison below adds it again, so both must
// use the same constant.
constexpr std::int64_t kNodeClockOffsetUs = 7'654'321;

void BM_OnReply(benchmark::State& state)
{
    PathClock clock;
    std::uint64_t now = 1'000'000;
    std::uint32_t jitter = 0;
    for (auto _ : state) {
        now += 50'000;
        jitter = jitter * 1103515245U + 12345U;
        // Bits 16 to 20 of the generator give 0 to 31, so the round trip varies from 40 to 71
        // ticks, or 320 to 568 us at 8 us a tick. A constant round trip would show the clock the
        // same sample each time.
        const std::uint32_t rtt = 40 + ((jitter >> 16) & 31);
        // The send stamp is the present tick less the round trip. The mask keeps it within the
        // tick range when the subtraction passes below zero just after a wrap.
        clock.on_reply((qm::sharing::clock_ticks(now) - rtt) & qm::sharing::kTickMask, jitter & 0xFFFFFF,
                       now);
        benchmark::DoNotOptimize(clock);
    }
}
BENCHMARK(BM_OnReply);

// Builds the datagram from the inside out: the map with the node array is packed first, then
// carried as a binary value in an outer map. The decoder therefore has to unpack two layers. Only
// node 0 is marked as self.
std::vector<std::uint8_t> nodes_message(std::size_t count, const std::string& zone)
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> body;
    mp::write_map_header(body, 1);
    mp::write_str(body, "nodes");
    mp::write_array_header(body, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        mp::write_map_header(body, 4);
        mp::write_str(body, "id");
        mp::write_str(body, "node-" + std::to_string(i));
        mp::write_str(body, "ipv4");
        // The index is spread over the last three octets, so addresses stay distinct below 2^24
        // nodes: 9,999 becomes 10.0.39.15.
        mp::write_str(body, "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                                "." + std::to_string(i % 256));
        mp::write_str(body, "az");
        mp::write_str(body, zone);
        mp::write_str(body, "self");
        mp::write_bool(body, i == 0);
    }
    // The kind byte stands before the MessagePack data and is not part of it.
    std::vector<std::uint8_t> message{0x01};
    mp::write_map_header(message, 2);
    mp::write_str(message, "Type");
    mp::write_str(message, "nodes");
    mp::write_str(message, "Data");
    mp::write_bin(message, body);
    return message;
}

void BM_NodeListTaken(benchmark::State& state)
{
    // Two lists that differ in every zone, taken in turn: each one is published.
    const auto first = nodes_message(10'000, "eu-west-1a");
    const auto second = nodes_message(10'000, "eu-west-1b");
    qm::sharing::NodeList nodes(std::nullopt);
    PathClock clock;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const auto taken =
            qm::sharing::dispatch_path_datagram(flip ? first : second, clock, 0, &nodes, 1, "room");
        // Any other result means the decode, compare and publish path was not taken in full, and
        // the time would be that of a shorter one.
        if (taken != qm::sharing::PathDatagram::nodes_published) {
            state.SkipWithError("the list was not published");
            return;
        }
    }
    // One size stands for both lists, as the two zone names are equally long.
    state.counters["bytes"] = static_cast<double>(first.size());
}
BENCHMARK(BM_NodeListTaken)->Unit(benchmark::kMillisecond);

void BM_ClockOffsetOnLoopback(benchmark::State& state)
{
    auto pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    if (!pki) {
        state.SkipWithError("make-test-pki failed");
        return;
    }
    auto node = qm::test::NodeProcess::start(
        nlohmann::json{{"quiet", true}, {"clock_reply", {{"offset_us", kNodeClockOffsetUs}}}}, *pki);
    if (!node) {
        state.SkipWithError("the test node did not start");
        return;
    }
    asio::io_context io;
    qm::io::SteadyClock steady;
    qm::sharing::ClientClock client(steady);
    qm::MapEnvironment env;
    env.set("SSL_CERT_FILE", pki->file("ca.pem"));
    const auto connect = qm::sharing::quic_path_connector(qm::sharing::QuicCallContext{steady, env});
    double worst = 0;
    double min_rtt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<qm::sharing::PathLink> link;
        bool connected = false;
        // The coroutine writes to locals by reference. If the connect throws, connected stays
        // false, the wait runs out after 10 s, and the null link ends the benchmark.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                link = co_await connect({asio::ip::make_address_v4("127.0.0.1"), node->port}, kRoomHost);
                connected = true;
            },
            [](std::exception_ptr) {});
        qm::test::run_until(
            io, [&] { return connected; }, 10s);
        if (!link) {
            state.SkipWithError("no connection to the test node");
            return;
        }
        qm::sharing::PathList paths;
        auto [sender, receiver] =
            qm::io::make_queue<std::shared_ptr<qm::sharing::PathLink>>(io.get_executor());
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        bool ended = false;
        asio::co_spawn(io,
                       qm::sharing::run_skerrowlane_path(std::nullopt, "room", link, paths, sender, nullptr,
                                                         token, qm::sharing::PathClocks{steady, client}),
                       [&](std::exception_ptr, qm::sharing::PathOutcome) { ended = true; });
        state.ResumeTiming();
        // The 2 s condition ends the wait; the 3 s limit lies above it so that it does not cut the
        // probing short. Only this stretch is timed, so the benchmark's own time is about 2 s by
        // design and the counters hold the result.
        const auto until = std::chrono::steady_clock::now() + 2s;
        qm::test::run_until(
            io, [&] { return std::chrono::steady_clock::now() >= until; }, 3s);
        state.PauseTiming();
        if (paths.size() != 1 || !paths[0].clock->has_estimate) {
            state.SkipWithError("the path has no estimate after 2 s");
            return;
        }
        // The service's stamps are 23-bit ticks: the offset means the node's clock modulo 2^23 ticks.
        constexpr std::int64_t kWrapUs = std::int64_t{1} << 26;
        // The node runs on this machine and shares its steady clock, so its time can be computed
        // here without asking it. The moment between this reading and the client's below counts
        // towards the error.
        const auto node_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count() +
                             kNodeClockOffsetUs;
        const auto estimate =
            static_cast<std::int64_t>(client.client_clock_micros()) + paths[0].clock->offset_us;
        // The remainder takes the sign of the dividend, so the wrap is added and the remainder
        // taken again to land in 0 to kWrapUs - 1. The upper half then stands for negative errors:
        // -150 becomes 67,108,714, which is over half of 67,108,864, and turns back into -150.
        auto error = ((estimate - node_us) % kWrapUs + kWrapUs) % kWrapUs;
        if (error >= kWrapUs / 2) {
            error -= kWrapUs;
        }
        worst = std::max(worst, std::abs(static_cast<double>(error)));
        // Unlike the worst error, this keeps the last round's value only.
        min_rtt = static_cast<double>(paths[0].clock->probe_value() * qm::sharing::kMicrosPerTick);
        // The path's completion handler refers to this round's locals, so the loop is run on until
        // it has set ended.
        source.request_stop();
        qm::test::run_until(
            io, [&] { return ended; }, 3s);
        // The timer has to be running when the next round pauses it.
        state.ResumeTiming();
    }
    state.counters["error_us"] = worst;
    state.counters["min_rtt_us"] = min_rtt;
}
BENCHMARK(BM_ClockOffsetOnLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
