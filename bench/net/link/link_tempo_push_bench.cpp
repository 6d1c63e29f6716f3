// One tempo push as the network thread runs it for each beat of the live deck (capture, set the tempo,
// force the beat, commit), with eight peers of this node's session listed, against the real clock. Every
// push changes the tempo, so each one takes the whole path to the node-state push. Reports p50 and p99 of
// the single pushes (target: under 20 µs).
#include "net/link/node/app_session_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

using namespace qm::link;

namespace {

NodeId node(char c)
{
    NodeId id;
    id.bytes.fill(static_cast<std::uint8_t>(c));
    return id;
}

ControllerRecords records_with_peers(std::size_t count)
{
    ControllerRecords records;
    records.clock_origin = records.clock->now();
    const SessionId own{node('N')};
    const Timeline start{Tempo{128.0}, Beats{0}, TimeSpan{}};
    records.session_state->set(SessionState{start, GhostXForm{1.0, TimeSpan{}}, {}});
    records.client_state->set(ClientState{start, own, {}});
    PeerState self;
    self.node_id = node('N');
    self.session_id = own;
    records.gateway.self_peer_state->set(self);
    records.sessions->current.set(Session{own, start, {}});
    std::vector<PeerState> peers;
    for (std::size_t i = 0; i < count; ++i) {
        PeerState peer;
        peer.node_id = node(static_cast<char>('a' + i));
        peer.session_id = own;
        peer.timeline = start;
        peers.push_back(peer);
    }
    records.gateway.peers->set(std::move(peers));
    return records;
}

double percentile(std::vector<double> values, double p)
{
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void BM_LinkTempoPush(benchmark::State& state)
{
    ControllerRecords records = records_with_peers(8);
    std::vector<double> micros;
    micros.reserve(1'000'000);
    double beat = 1.0;
    bool faster = false;
    for (auto _ : state) {
        const double bpm = faster ? 128.5 : 128.0;
        faster = !faster;
        const auto start = std::chrono::steady_clock::now();
        push_tempo(records, beat, bpm);
        const auto took = std::chrono::steady_clock::now() - start;
        const double us = std::chrono::duration<double, std::micro>(took).count();
        state.SetIterationTime(us / 1e6);
        if (micros.size() < micros.capacity()) {
            micros.push_back(us);
        }
        beat += 1.0;
    }
    if (!micros.empty()) {
        state.counters["p50_us"] = percentile(micros, 0.50);
        state.counters["p99_us"] = percentile(micros, 0.99);
        state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    }
    const Tempo last = records.session_state->get().timeline.tempo;
    benchmark::DoNotOptimize(last);
}
BENCHMARK(BM_LinkTempoPush)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
