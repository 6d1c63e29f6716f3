// Wake-ups of the "ltc-log" thread per second with nothing changing, off air and while an output sends,
// beside the loop that looked at the status every 250 ms.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio/ltc_status_log.hpp"
#include "bench/audio/thread_switches.hpp"

namespace qm::audio {
namespace {

// The loop before it slept on the status: a look every 250 ms, for as long as it runs.
std::thread polling_logger(std::shared_ptr<const AudioSharedState> shared, std::atomic<bool>& stop)
{
    return std::thread([shared = std::move(shared), &stop] {
        pthread_setname_np(pthread_self(), "ltc-log");
        LtcStatusLog log(25, std::chrono::steady_clock::now());
        while (!stop) {
            std::this_thread::sleep_for(kLtcLogPeriod);
            log.tick(*shared, std::chrono::steady_clock::now());
        }
    });
}

// One iteration counts the wake-ups of four seconds; the mixer's frames move without a change of state,
// as they do while a deck plays.
void log_wakes(benchmark::State& state, bool polling)
{
    const bool sending = state.range(0) != 0;
    auto shared = std::make_shared<AudioSharedState>();
    shared->ltc_a.state = sending ? kLtcSending : kLtcOff;
    std::atomic<bool> stop{false};
    std::thread thread = polling ? polling_logger(shared, stop) : spawn_ltc_status_logger(shared, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long wakes = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const long before = thread_switches("ltc-log");
        for (int i = 0; i < 100; ++i) {
            shared->ltc_a.last_frame.fetch_add(1);
            shared->ltc_a.target_frame.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        wakes += thread_switches("ltc-log") - before;
        seconds += 4.0;
    }
    stop = true;
    stop_ltc_status_logger(*shared);
    thread.join();
    state.counters["wakeups_per_second"] = static_cast<double>(wakes) / seconds;
}

void BM_LtcLogWakesPolling(benchmark::State& state)
{
    log_wakes(state, true);
}
void BM_LtcLogWakes(benchmark::State& state)
{
    log_wakes(state, false);
}
// Argument: 0 off air, 1 an output sending.
BENCHMARK(BM_LtcLogWakesPolling)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtcLogWakes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qm::audio
