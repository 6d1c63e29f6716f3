// Mediator post-to-handler latency (one message in flight) and throughput (batches of 1000 posts, handled).
#include "mediator/mediator.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The handler publishes the value it received; the poster spins until it sees it, so each iteration
// is one post, one wake-up of the dispatcher and one handler call.
void BM_PostToHandlerLatency(benchmark::State& state)
{
    auto mediator = qm::Mediator::create();
    if (!mediator->start()) {
        state.SkipWithError("mediator did not start");
        return;
    }
    std::atomic<double> seen{-1.0};
    mediator->register_number_handler(
        0, [&seen](std::int32_t, double value) { seen.store(value, std::memory_order_release); });
    double value = 0.0;
    for (auto _ : state) {
        value += 1.0;
        (void)mediator->post(qm::mediator_message::Numeric{0, 0, value});
        while (seen.load(std::memory_order_acquire) != value) {
        }
    }
    mediator->shutdown();
}
BENCHMARK(BM_PostToHandlerLatency)->UseRealTime();

void BM_PostThroughput(benchmark::State& state)
{
    auto mediator = qm::Mediator::create();
    if (!mediator->start()) {
        state.SkipWithError("mediator did not start");
        return;
    }
    std::atomic<std::int64_t> handled{0};
    mediator->register_text_handler(
        2, [&handled](std::int32_t, std::string) { handled.fetch_add(1, std::memory_order_relaxed); });
    constexpr std::int64_t kBatch = 1000;
    std::int64_t posted = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kBatch; ++i) {
            (void)mediator->post(qm::mediator_message::String{2, 1, "Track Title"});
        }
        posted += kBatch;
        while (handled.load(std::memory_order_relaxed) != posted) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(posted);
    mediator->shutdown();
}
BENCHMARK(BM_PostThroughput)->UseRealTime();

} // namespace
