// The web viewer's live feed on a real network thread, as the program registers it, on 127.0.0.1: many
// browsers on "/ws" (Beast WebSocket clients over TLS on a thread of their own), fed six decks and the
// live timecode at 25 ticks a second in the deck grid. Each iteration is one tick: its seven feed commands
// posted at once; its time runs to the moment the last client has read the tick's last frame (the page
// refreshes every 30 ms, so p99 under 30 ms means no browser is ever a refresh behind).
// net_cpu_us_per_frame_per_client is the network thread's CPU time per frame and browser over the run.
#include "bench/web/https_client.hpp"
#include "bench/web/web_server_rig.hpp"
#include "bench/web/ws_browsers.hpp"
#include "support/process_stats.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qm::web::Browsers;
using qm::web::kFramesPerTick;

const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

constexpr auto kTick = 40ms; // 25 fps

// The argument is the number of browsers.
void BM_DeckGridTickToLastBrowser(benchmark::State& state)
{
    qm::web::WebServerRig rig(1); // the deck grid
    if (!rig.error().empty()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    const int count = static_cast<int>(state.range(0));
    Browsers browsers(rig.port(), rig.certificate(), count);
    if (!browsers.error().empty()) {
        state.SkipWithError(browsers.error().c_str());
        return;
    }
    // Every browser's first frame is the mode.
    for (int i = 0; i < 500 && browsers.fewest() < 1; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (browsers.fewest() != 1) {
        state.SkipWithError("not every browser had its mode frame alone within 5 s");
        return;
    }
    std::vector<double> micros;
    int tick = 0;
    std::size_t expected = 1;
    const auto cpu_before = qm::web::thread_cpu_time(rig.network_tid());
    for (auto _ : state) {
        const auto sent = Clock::now();
        qm::web::post_deck_grid_tick(rig.feed(), tick++);
        expected += kFramesPerTick;
        std::optional<Clock::time_point> last;
        const auto give_up = sent + 2s;
        while (!(last = browsers.last_arrival(expected - 1)) && Clock::now() < give_up &&
               !browsers.failed()) {
            std::this_thread::sleep_for(50us);
        }
        if (!last) {
            state.SkipWithError("a frame did not reach every browser within 2 s");
            return;
        }
        const double us = std::chrono::duration<double, std::micro>(*last - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        std::this_thread::sleep_until(sent + kTick);
    }
    const auto used = qm::web::thread_cpu_time(rig.network_tid()) - cpu_before;
    const double frames = static_cast<double>(tick) * kFramesPerTick * count;
    state.counters["net_cpu_us_per_frame_per_client"] =
        std::chrono::duration<double, std::micro>(used).count() / frames;
    state.counters["browsers"] = count;
    qm::web::report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_DeckGridTickToLastBrowser)
    ->ArgName("browsers")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(250);

} // namespace
