// The sharing client's live timecode on the loopback, against the scripted test node (a child process):
//   BM_LiveTimecodeToNode: from the feed's live timecode event, as the processing thread hands it to the
//     feed listener, through the network thread's sharing service, the sender and the QUIC layer, to the
//     node's receipt (its steady-clock stamp; the same clock as this process's). Target: p99 under 1 ms,
//     as the counters p50_us, p90_us, p99_us and max_us. The argument is the pause after each event in
//     microseconds (a live timecode comes every 33 to 42 ms; a pause lets every thread fall asleep).
#include "bench/sharing/bench_sharing.hpp"
#include "bench/web/bench_network.hpp"
#include "bench/web/https_client.hpp"
#include "feed/live/feed_events.hpp"
#include "sharing/node/node_process.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string ascii_hex(const std::string& text)
{
    return qm::test::to_hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A live datagram (kind 01) of type "timecode".
bool is_live_timecode(const std::string& hex)
{
    static const std::string tag = "a8" + ascii_hex("timecode");
    return hex.rfind("01", 0) == 0 && hex.find(tag) != std::string::npos;
}

std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_LiveTimecodeToNode(benchmark::State& state)
{
    auto pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    if (!pki) {
        state.SkipWithError("make-test-pki failed");
        return;
    }
    auto node = qm::test::NodeProcess::start({{"clock_reply", {{"offset_us", 0}}}}, *pki);
    if (!node) {
        state.SkipWithError("the test node did not start");
        return;
    }
    qm::services::FeatureList features;
    features.add(std::make_shared<qm::bench::LoopbackSharingFeature>(node->port, pki->file("ca.pem")));
    auto started = qm::web::start_bench_network(features, std::nullopt);
    if (!started.network) {
        state.SkipWithError(("the network thread did not start: " + started.error).c_str());
        return;
    }
    auto& network = *started.network;
    qm::services::FeatureContext context;
    context.network = network.commands();
    context.network_services = &network.services();
    const auto listeners = features.feed_listeners(context);
    if (listeners.size() != 1) {
        state.SkipWithError("no feed listener");
        return;
    }
    (void)qm::sharing::make_sharing_poster(network.commands())->post(qm::sharing::StartSkerrowlane{false});
    if (!node->next_event("handshake", 10s)) {
        state.SkipWithError("the client did not reach the node");
        return;
    }
    // The greeting and the first probes go first.
    (void)node->events_within(300ms);

    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<double> micros;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        qm::feed::LiveTimecodeFrame event;
        event.hours = static_cast<std::uint8_t>(frame / 90000 % 24);
        event.minutes = static_cast<std::uint8_t>(frame / 1500 % 60);
        event.seconds = static_cast<std::uint8_t>(frame / 25 % 60);
        event.frames = static_cast<std::uint8_t>(frame % 25);
        event.rate = 25.0;
        event.outputs = true;
        const std::int64_t sent = steady_ns();
        listeners.front()->on_live_timecode(event);
        std::optional<std::int64_t> received;
        for (auto datagram = node->next_event("datagram", 1000ms); datagram;
             datagram = node->next_event("datagram", 1000ms)) {
            if (is_live_timecode(datagram->value("hex", ""))) {
                received = datagram->at("t_ns").get<std::int64_t>();
                break;
            }
        }
        if (!received) {
            state.SkipWithError("a live timecode never reached the node");
            break;
        }
        const double us = static_cast<double>(*received - sent) / 1000.0;
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        node->seen.clear();
        std::this_thread::sleep_for(pause);
    }
    qm::web::report_percentiles(state, std::move(micros));
    network.stop();
}
BENCHMARK(BM_LiveTimecodeToNode)->Arg(0)->Arg(20000)->UseManualTime()->Iterations(500);

} // namespace
