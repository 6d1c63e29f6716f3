// Many feed senders: the processing thread's handling of a first datagram from each of N distinct
// senders, with a UI consumer on its own thread draining the real controller queue and taking the
// newest source list at each wake, as the controller does. Reports the time per burst and the memory
// the burst grew the process by (Private_Clean + Private_Dirty of /proc/self/smaps_rollup, measured
// before and after, the consumer drained), for a baseline of 64 senders and for 20,000.
//
//   bench_feed_source_list --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feed/processing/brv_processor.hpp"
#include "messages/command_queue.hpp"

namespace qm::feed {
namespace {

constexpr std::uint32_t kGateway = 0x0a000001; // 10.0.0.1, assigned to every viewer deck and the mixer

// The line writing "Feed source ... listed" is rate-limited already; the rest would drown the figures.
const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

// Private_Clean + Private_Dirty of this process in KiB.
long private_kib()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            long kib = 0;
            fields >> kib;
            total += kib;
        }
    }
    return total;
}

std::string dotted(std::uint32_t id)
{
    return source_id_to_text(id);
}

// The UI thread's part: waits on the controller queue and, for each source-list wake, takes the
// newest list and builds the picker's rows from it (the copy the real handler makes).
class UiConsumer
{
  public:
    UiConsumer(std::shared_ptr<CommandQueue<AppCommand>> queue, std::shared_ptr<LiveDeckState> state)
        : queue_(std::move(queue)), state_(std::move(state)), thread_([this] { run(); })
    {
    }
    ~UiConsumer()
    {
        queue_->close();
        thread_.join();
    }
    // Waits until every wake posted so far was handled.
    void drain() const
    {
        while (queue_->size() != 0 || state_->source_list.wake_pending()) {
            std::this_thread::yield();
        }
    }
    std::uint64_t wakes() const { return wakes_.load(); }
    std::size_t rows() const { return rows_.load(); }

  private:
    void run()
    {
        std::uint64_t shown = 0;
        while (auto command = queue_->receive()) {
            if (!std::holds_alternative<app_command::SourceListChanged>(*command)) {
                continue;
            }
            ++wakes_;
            if (auto newest = state_->source_list.take_newer(shown)) {
                std::vector<std::string> picker(newest->begin(), newest->end());
                rows_.store(picker.size());
            }
        }
    }

    std::shared_ptr<CommandQueue<AppCommand>> queue_;
    std::shared_ptr<LiveDeckState> state_;
    std::atomic<std::uint64_t> wakes_{0};
    std::atomic<std::size_t> rows_{0};
    std::thread thread_;
};

void BM_NewSenders(benchmark::State& bench)
{
    const auto senders = static_cast<std::uint32_t>(bench.range(0));
    long max_growth = 0;
    std::uint64_t wakes = 0;
    std::size_t listed = 0;
    std::size_t rows = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        const long before = private_kib();
        BrvThreadContext context;
        auto queue = std::make_shared<CommandQueue<AppCommand>>();
        context.controller = queue;
        DeckRouting routing;
        for (auto& deck : routing.decks) {
            deck.source_id = kGateway;
        }
        routing.mixer_source = kGateway;
        context.state->publish_routing(routing);
        auto processor = std::make_unique<BrvProcessor>(context);
        auto ui = std::make_unique<UiConsumer>(queue, context.state);
        (void)processor->handle(brv_event::SourceSeen{kGateway, dotted(kGateway)});
        bench.ResumeTiming();

        // 127.0.0.1 onwards: the loopback addresses a private namespace answers for.
        for (std::uint32_t i = 0; i < senders; ++i) {
            const std::uint32_t id = 0x7F000001U + i;
            (void)processor->handle(brv_event::SourceSeen{id, dotted(id)});
        }
        ui->drain();

        bench.PauseTiming();
        max_growth = std::max(max_growth, private_kib() - before);
        wakes = ui->wakes();
        listed = processor->sources().size();
        rows = ui->rows();
        ui.reset();
        processor.reset();
        bench.ResumeTiming();
    }
    bench.counters["senders"] = senders;
    bench.counters["listed"] = static_cast<double>(listed);
    bench.counters["ui_rows"] = static_cast<double>(rows);
    bench.counters["ui_wakes"] = static_cast<double>(wakes);
    bench.counters["mem_growth_KiB"] = static_cast<double>(max_growth);
    bench.SetItemsProcessed(bench.iterations() * senders);
}
BENCHMARK(BM_NewSenders)->Arg(64)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qm::feed
