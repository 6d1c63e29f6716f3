// Link's ALIVE with a full node state (timeline, session, start/stop, both endpoints): encoding it as the
// messenger does every 100 ms per interface, and checking and decoding it into a peer state as message
// handling does for every ALIVE and RESPONSE heard.
#include "net/link/discovery/datagrams.hpp"

#include <benchmark/benchmark.h>

using namespace qm::link;

namespace {

PeerState full_state()
{
    PeerState state;
    state.measurement_endpoint = EndpointV4{boost::asio::ip::make_address_v4("192.168.1.20"), 40001};
    state.audio_endpoint = EndpointV4{boost::asio::ip::make_address_v4("192.168.1.20"), 9000};
    state.timeline = Timeline{Tempo{128.0}, Beats{8'000'000}, TimeSpan::from_us(1'234'567)};
    state.node_id = NodeId{{'A', 'b', 'l', 'e', 't', 'o', 'n', '!'}};
    state.session_id = SessionId{state.node_id};
    state.start_stop_state = StartStopState{true, Beats{4'000'000}, TimeSpan::from_us(99)};
    return state;
}

void BM_EncodeAlive(benchmark::State& bench)
{
    const PeerState state = full_state();
    for (auto _ : bench) {
        auto datagram = encode_discovery_message(kAlive, 2, 0, state.node_id, peer_state_payload(state));
        benchmark::DoNotOptimize(datagram);
    }
}
BENCHMARK(BM_EncodeAlive);

void BM_DecodeAlive(benchmark::State& bench)
{
    const PeerState state = full_state();
    const Bytes datagram = *encode_discovery_message(kAlive, 2, 0, state.node_id, peer_state_payload(state));
    for (auto _ : bench) {
        auto message = parse_discovery_message(datagram);
        auto decoded = peer_state_from_payload(message->payload, message->header);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeAlive);

} // namespace
