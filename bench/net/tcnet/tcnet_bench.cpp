// The TCNet node's ticks: a 20 ms tick draining 200 updates, a 1 s tick with 4 active layers and 8 slaves.
#include "net/tcnet/tcnet_node.hpp"

#include <benchmark/benchmark.h>

using namespace qm::tcnet;
using namespace std::chrono_literals;
namespace u = qm::tcnet::update;

namespace {

const MonotonicTime kStart = MonotonicTime{} + 1h;

TcnetNodeState make_node(TcnetUpdateQueue& queue)
{
    return TcnetNodeState(
        "127.0.0.1", kStart, [] { return std::chrono::system_clock::now(); }, queue);
}

void BM_FrameTickWith200Updates(benchmark::State& state)
{
    TcnetUpdateQueue queue;
    auto node = make_node(queue);
    queue.post(u::LiveLayer{2});
    double position = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 200; ++i) {
            position += 0.01;
            queue.post(u::LayerValues{position, 300.0, 128.0, 1.0, static_cast<std::uint8_t>(i % 4 + 1), 1});
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(node.on_frame_tick(kStart));
    }
}
BENCHMARK(BM_FrameTickWith200Updates);

void BM_SecondTickFourLayersEightSlaves(benchmark::State& state)
{
    TcnetUpdateQueue queue;
    auto node = make_node(queue);
    std::vector<std::uint8_t> optin(68, 0);
    optin[4] = 'T';
    optin[5] = 'C';
    optin[6] = 'N';
    optin[7] = kOptIn;
    optin[17] = 4;
    optin[26] = 0x50;
    optin[27] = 0xC3;
    for (std::uint32_t i = 0; i < 8; ++i) {
        node.on_discovery_datagram(optin, boost::asio::ip::address_v4(0x7F000010U + i), kStart);
    }
    for (std::uint8_t layer = 1; layer <= 4; ++layer) {
        queue.post(u::LayerValues{10.0 * layer, 300.0, 128.0, 1.0, layer, 1});
        queue.post(u::LayerTexts{"An artist of some length", "A title of some length, with ünïcödé", layer});
    }
    queue.post(u::LiveLayer{1});
    for (auto _ : state) {
        auto out = node.on_second_tick(kStart + 1s);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SecondTickFourLayersEightSlaves);

} // namespace
