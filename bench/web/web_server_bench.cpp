// The web server on a real network thread, as the program registers it, on 127.0.0.1: what one kept-alive
// GET /logo.png costs the network thread, what one TLS handshake takes, and how much private memory ten
// clients fetching at once add to the process. The clients of the first two run on the benchmark's own
// thread; those of the memory figure are curl processes, so that only the server's memory counts.
#include "bench/web/https_client.hpp"
#include "bench/web/web_server_rig.hpp"
#include "support/child_process.hpp"
#include "support/process_stats.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qm::web::HttpsClient;
using qm::web::WebServerRig;

// The start and stop lines of the threads would drown the figures.
const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

// One GET /logo.png on a connection kept alive: the iteration's time is the client's wait for the whole
// reply; net_cpu_us_per_request is the network thread's CPU time per request (reading and answering it,
// encrypting the body).
void BM_KeepAliveLogoRequest(benchmark::State& state)
{
    const WebServerRig rig;
    if (!rig.error().empty()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    HttpsClient client(rig.port(), rig.certificate());
    if (const auto why = client.connect(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto first = client.get("/logo.png");
    if (!first || first->status != 200 || first->body_bytes == 0) {
        state.SkipWithError("GET /logo.png failed");
        return;
    }
    const std::size_t logo_bytes = first->body_bytes;
    for (int i = 0; i < 20; ++i) {
        (void)client.get("/logo.png");
    }
    std::vector<double> micros;
    const auto cpu_before = qm::web::thread_cpu_time(rig.network_tid());
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        const auto reply = client.get("/logo.png");
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
        if (!reply || reply->status != 200 || reply->body_bytes != logo_bytes) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    const auto used = qm::web::thread_cpu_time(rig.network_tid()) - cpu_before;
    state.counters["net_cpu_us_per_request"] =
        std::chrono::duration<double, std::micro>(used).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logo_bytes));
    state.counters["logo_bytes"] = static_cast<double>(logo_bytes);
    qm::web::report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_KeepAliveLogoRequest)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One new connection to the end of its TLS handshake (TCP connect, the key exchange, the server's
// signature with its P-256 key, the certificate verified against the generated one), then closed: the
// iteration's time is the client's; net_cpu_us_per_handshake is the network thread's CPU time per
// connection, its end included. The argument 0 offers the system's default groups for the key exchange
// (whatever this machine's OpenSSL configuration puts first), 1 offers X25519, as browsers do first; the
// label names the group agreed.
void BM_TlsHandshake(benchmark::State& state)
{
    const WebServerRig rig;
    if (!rig.error().empty()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    HttpsClient client(rig.port(), rig.certificate(), state.range(0) == 1 ? "X25519" : "");
    std::vector<double> micros;
    const auto cpu_before = qm::web::thread_cpu_time(rig.network_tid());
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto why = client.connect();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        if (micros.size() == 1) {
            state.SetLabel(client.negotiated_group());
        }
        client.close();
    }
    // The last connections' ends reach the server after the loop.
    std::this_thread::sleep_for(100ms);
    const auto used = qm::web::thread_cpu_time(rig.network_tid()) - cpu_before;
    state.counters["net_cpu_us_per_handshake"] =
        std::chrono::duration<double, std::micro>(used).count() / static_cast<double>(state.iterations());
    qm::web::report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_TlsHandshake)
    ->ArgName("x25519")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(500);

// This process's private memory in KiB: all of it (Private_Clean + Private_Dirty) and the written pages
// alone (Private_Dirty). The clean pages are mostly the libraries' code only this process maps: while the
// curl clients run, the pages of libssl and libcrypto they map too count as shared, so the whole figure
// falls by some megabytes then; the written pages are what the server holds.
struct PrivateMemory
{
    long all = 0;
    long dirty = 0;

    static PrivateMemory now()
    {
        return {qm::test::private_kib(::getpid()), qm::test::private_dirty_kib(::getpid())};
    }
};

// Ten curl processes, each fetching /logo.png over and over on one connection kept alive, for three
// seconds: the process's private memory before they connect, its peak while they fetch (sampled every
// 50 ms) and a second after they have gone, with the network thread's share of one core meanwhile.
void BM_PrivateMemoryWithTenClients(benchmark::State& state)
{
    constexpr int kClients = 10;
    constexpr auto kFetching = 3s;
    const WebServerRig rig;
    if (!rig.error().empty()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    {
        // The assets' pages and the TLS set-up are the server's before any client.
        HttpsClient warm(rig.port(), rig.certificate());
        if (warm.connect().empty()) {
            (void)warm.get("/logo.png");
        }
    }
    std::this_thread::sleep_for(200ms);
    for (auto _ : state) {
        const PrivateMemory before = PrivateMemory::now();
        std::vector<qm::test::ChildProcess> clients;
        const std::string url = "https://127.0.0.1:" + std::to_string(rig.port()) + "/logo.png?[1-100000000]";
        qm::test::ChildProcess::Options options;
        options.output = "/dev/null";
        for (int i = 0; i < kClients; ++i) {
            auto client = qm::test::ChildProcess::start(
                {"curl", "--silent", "--cacert", rig.certificate().string(), url}, options);
            if (!client) {
                state.SkipWithError("cannot start curl");
                return;
            }
            clients.push_back(std::move(*client));
        }
        const auto cpu_before = qm::web::thread_cpu_time(rig.network_tid());
        PrivateMemory peak;
        const auto until = std::chrono::steady_clock::now() + kFetching;
        while (std::chrono::steady_clock::now() < until) {
            const PrivateMemory sample = PrivateMemory::now();
            peak.all = std::max(peak.all, sample.all);
            peak.dirty = std::max(peak.dirty, sample.dirty);
            std::this_thread::sleep_for(50ms);
        }
        const auto serving = qm::web::thread_cpu_time(rig.network_tid()) - cpu_before;
        for (auto& client : clients) {
            if (client.wait_exit(0ms)) {
                state.SkipWithError("a curl client ended while fetching");
                return;
            }
        }
        clients.clear(); // each ended by its pid
        std::this_thread::sleep_for(1s);
        const PrivateMemory after = PrivateMemory::now();
        state.SetIterationTime(std::chrono::duration<double>(kFetching).count());
        const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
        state.counters["private_before_mib"] = mib(before.all);
        state.counters["private_growth_mib"] = mib(peak.all - before.all);
        state.counters["private_after_mib"] = mib(after.all);
        state.counters["dirty_before_mib"] = mib(before.dirty);
        state.counters["dirty_growth_mib"] = mib(peak.dirty - before.dirty);
        state.counters["dirty_after_mib"] = mib(after.dirty);
        // How busy the clients kept the network thread.
        state.counters["net_cpu_pct"] = 100.0 * std::chrono::duration<double>(serving).count() /
                                        std::chrono::duration<double>(kFetching).count();
    }
}
BENCHMARK(BM_PrivateMemoryWithTenClients)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
