// The QUIC layer on loopback against the scripted test node (a child process):
//   BM_DatagramSend: the network thread's time per 140-byte datagram, 10,000 a run, the acknowledgements
//     they bring back handled on the same thread (target: under 20 us);
//   BM_DatagramToNode: a datagram's time from the layer's send to the node's receipt (target: p99 under
//     0.5 ms), as the counters p50_us, p90_us, p99_us and max_us;
//   BM_Handshake: a full handshake with a new socket, trust store and configuration, reported.
#include "sharing/quic/quic_connection.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qm::sharing::QuicConnection;

// Drives the QUIC layer from one thread, which both calls it and turns its io_context, so nothing
// is received or acknowledged unless a benchmark runs or polls that context. Each benchmark builds
// a Rig, which holds the certificates, the node process and the context, and connects through it.
// The connection is declared after the Rig and so goes before the io_context it runs on. Per-event
// times are collected in a vector and turned into percentiles at the end.
const std::string kRoomHost = "12345678." + std::string(qm::sharing::kSharingDomain);

// The result goes to shared storage because the coroutine may still be suspended when run_co gives
// up and returns. If the work throws, the storage stays empty.
template <typename T>
asio::awaitable<void> store(asio::awaitable<T> work, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(work));
}

// Turns the loop until the work completes or 20 s pass. The result is empty on a timeout and also
// when the work threw, since the handler sets done in both cases of completion.
template <typename T> std::optional<T> run_co(asio::io_context& io, asio::awaitable<T> work)
{
    auto out = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, store(std::move(work), out), [done](std::exception_ptr) { *done = true; });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!*done && std::chrono::steady_clock::now() < deadline) {
        // An io_context that ran out of work stays stopped and would return at once from each
        // further run until it is restarted.
        if (io.stopped()) {
            io.restart();
        }
        // The short wait lets the deadline be checked even when no handler becomes ready.
        io.run_one_for(2ms);
    }
    return *done ? std::move(*out) : std::nullopt;
}

void report_percentiles(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        // Takes the sample at index q * n, rounded down. With 2,000 samples p99 is index 1,980;
        // with the 50 handshakes it is index 49, the same sample as the maximum.
        return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

struct Rig
{
    std::optional<qm::test::TestPki> pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    std::optional<qm::test::NodeProcess> node;
    asio::io_context io;
    qm::io::SteadyClock clock;
    qm::MapEnvironment env;
    // Declared after clock and env because members are initialised in that order and this one is
    // built from both.
    qm::sharing::QuicCallContext context{clock, env};

    // Without certificates the node is never started, so callers need to test only node before
    // they connect.
    explicit Rig(nlohmann::json script)
    {
        if (!pki) {
            return;
        }
        env.set("SSL_CERT_FILE", pki->file("ca.pem"));
        node = qm::test::NodeProcess::start(std::move(script), *pki);
    }
    asio::ip::udp::endpoint address() const
    {
        return {asio::ip::make_address_v4("127.0.0.1"), node ? node->port : std::uint16_t{0}};
    }
    std::optional<QuicConnection> connect()
    {
        auto result = run_co(io, qm::sharing::connect_skerrowlane_path(context, address(), kRoomHost));
        // Two layers of optional become one: the outer is empty on a timeout or exception, the
        // inner when the connect itself gave no connection.
        return result ? std::move(*result) : std::nullopt;
    }
};

void BM_DatagramSend(benchmark::State& state)
{
    Rig rig(nlohmann::json{{"quiet", true}});
    auto conn = rig.node ? rig.connect() : std::nullopt;
    if (!conn) {
        state.SkipWithError("no connection to the test node");
        return;
    }
    const std::vector<std::uint8_t> datagram(140, 0x5a);
    std::size_t refused = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // A returned value is the refusal. Refused datagrams still count as items, so the
            // refused counter must be read beside the time.
            if (conn->send_datagram(datagram)) {
                ++refused;
            }
            // Runs the handlers that are ready without waiting, which brings the handling of
            // acknowledgements into the measured time.
            rig.io.poll();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
    state.counters["refused"] = static_cast<double>(refused);
    // The rate divides by the run's seconds and the inversion flips it, leaving microseconds per
    // datagram: 50,000 datagrams give 0.05, and over 0.5 s that is a rate of 0.1, shown as 10.
    state.counters["us_per_datagram"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000 / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DatagramSend)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DatagramToNode(benchmark::State& state)
{
    Rig rig(nlohmann::json::object());
    auto conn = rig.node ? rig.connect() : std::nullopt;
    // Waiting for the node's own handshake event keeps the end of the handshake out of the first
    // sample.
    if (!conn || !rig.node->next_event("handshake", 5s)) {
        state.SkipWithError("no connection to the test node");
        return;
    }
    std::vector<double> micros;
    std::vector<std::uint8_t> datagram(140, 0x5a);
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        if (conn->send_datagram(datagram)) {
            state.SkipWithError("send refused");
            return;
        }
        // The io_context is not turned during this wait, so the datagram has to leave within
        // send_datagram itself.
        const auto seen = rig.node->next_event("datagram", 2s);
        if (!seen) {
            state.SkipWithError("the node saw no datagram");
            return;
        }
        // The node's stamp is in steady-clock nanoseconds, comparable with the time taken here
        // because both processes run on one machine.
        const auto received = std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(seen->at("t_ns").get<std::int64_t>()));
        micros.push_back(std::chrono::duration<double, std::micro>(received - sent).count());
        rig.io.poll();
        rig.node->seen.clear();
    }
    report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_DatagramToNode)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

void BM_Handshake(benchmark::State& state)
{
    Rig rig(nlohmann::json{{"quiet", true}});
    if (!rig.node) {
        state.SkipWithError("the test node did not start");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto conn = rig.connect();
        if (!conn) {
            state.SkipWithError("handshake failed");
            return;
        }
        // The sample ends before the close, so the percentiles cover the connect alone while the
        // benchmark's own time includes both.
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        conn->close(0, "bench");
        rig.io.poll();
    }
    report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

} // namespace
