// Taking a viewer deck whole (the numbers alone, lock-free, and with the title) and the live picture,
// uncontended and while a writer publishes 25,000 decks a second, beside the baseline the snapshots
// replaced (six words read one by one, each consistent only with itself).
//
//   bench_feed_deck_snapshot --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "feed/processing/live_deck_state.hpp"

namespace qm::feed {
namespace {

constexpr auto kWriterPeriod = std::chrono::microseconds(40); // 25,000 publishes a second

// The words a deck had before: each an atomic of its own.
struct SixWords
{
    std::atomic<double> position{1.0};
    std::atomic<double> beat_position{4.0};
    std::atomic<double> offset{0.0};
    std::atomic<double> bpm{120.0};
    std::atomic<double> length{3.0};
    std::atomic<std::uint8_t> beat{1};
};

// Publishes deck numbers (every hundredth with a new title) and the live picture, 25,000 of each a second,
// on its own thread.
class Writer
{
  public:
    explicit Writer(LiveDeckState& live) : live_(live), thread_([this] { run(); }) {}
    ~Writer()
    {
        done_.store(true);
        thread_.join();
    }

  private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        DeckNumbers d;
        for (std::uint64_t n = 0; !done_.load(std::memory_order_relaxed); ++n) {
            d.position = static_cast<double>(n);
            d.length = 2.0 * d.position + 1.0;
            const std::size_t k = n % kViewerDeckCount;
            LiveSnapshot now;
            now.live_deck = static_cast<std::uint8_t>(k + 1);
            now.live_seconds = d.position;
            live_.publish_live(now);
            if (n % 100 == 0) {
                live_.publish_deck(k, d, n % 200 == 0 ? "A title of a track" : "Another title of a track");
            } else {
                live_.publish_deck_numbers(k, d);
            }
            next += kWriterPeriod;
            std::this_thread::sleep_until(next);
        }
    }

    LiveDeckState& live_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

void BM_BaselineSixWords(benchmark::State& state)
{
    SixWords words;
    for (auto _ : state) {
        DeckNumbers d;
        d.position = words.position.load(std::memory_order_relaxed);
        d.beat_position = words.beat_position.load(std::memory_order_relaxed);
        d.offset = words.offset.load(std::memory_order_relaxed);
        d.bpm = words.bpm.load(std::memory_order_relaxed);
        d.length = words.length.load(std::memory_order_relaxed);
        d.beat = words.beat.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_BaselineSixWords);

// Takes deck 2 with `take` while nothing else runs, or while the writer publishes at 25,000 a second.
template <class Take> void take_deck(benchmark::State& state, const Take& take)
{
    LiveDeckState live;
    live.publish_deck(2, DeckNumbers{1.0, 4.0, 0.0, 120.0, 3.0, 1, 0}, "A title of a track");
    std::unique_ptr<Writer> writer;
    if (state.range(0) != 0) {
        writer = std::make_unique<Writer>(live);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(take(live));
    }
    state.SetLabel(state.range(0) != 0 ? "writer at 25,000/s" : "uncontended");
}

void BM_DeckNumbers(benchmark::State& state)
{
    take_deck(state, [](const LiveDeckState& live) { return live.deck_numbers(2); });
}
BENCHMARK(BM_DeckNumbers)->Arg(0)->Arg(1)->UseRealTime();

void BM_DeckSnapshot(benchmark::State& state)
{
    take_deck(state, [](const LiveDeckState& live) { return live.deck_snapshot(2); });
}
BENCHMARK(BM_DeckSnapshot)->Arg(0)->Arg(1)->UseRealTime();

void BM_LiveSnapshot(benchmark::State& state)
{
    take_deck(state, [](const LiveDeckState& live) { return live.live(); });
}
BENCHMARK(BM_LiveSnapshot)->Arg(0)->Arg(1)->UseRealTime();

} // namespace
} // namespace qm::feed
