// The NDI output's costs: one enabled pass at 1280 x 720 (clear, read-back top row first, send to the
// runtime named by QM_FAKE_NDI) on the machine's GL (llvmpipe under `xvfb-run -a` with
// QT_QPA_PLATFORM=xcb), and a per-track post that never waits.
#include "feed/processing/live_deck_state.hpp"
#include "ndi/ndi_command_queue.hpp"
#include "ndi/ndi_gl_target.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "ndi/ndi_output_thread.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace qm::ndi;

QGuiApplication& gui_application()
{
    static int argc = 1;
    static char name[] = "bench_ndi";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

void BM_EnabledPass(benchmark::State& state)
{
    gui_application();
    const char* library = std::getenv("QM_FAKE_NDI");
    auto surface = make_ndi_surface();
    auto target = GlNdiTarget::create(*surface);
    if (!target) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    auto clock = std::make_shared<qm::io::ManualClock>();
    NdiOutputLoop loop(NdiLoopConfig{queue, std::make_shared<qm::feed::LiveDeckState>(), clock,
                                     std::move(target.value()),
                                     library != nullptr ? library : kNdiLibraryName});
    sender.set_enabled(true);
    sender.set_frame_rate(30.0);
    loop.step();
    if (!loop.runtime_up()) {
        state.SkipWithError("no NDI runtime: set QM_FAKE_NDI to the test build's libndi.so.6");
        return;
    }
    for (auto _ : state) {
        clock->advance(std::chrono::milliseconds(34));
        benchmark::DoNotOptimize(loop.step());
    }
    state.counters["frames_sent"] = static_cast<double>(loop.frames_sent());
}
BENCHMARK(BM_EnabledPass)->Unit(benchmark::kMillisecond);

void BM_TryPost(benchmark::State& state)
{
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    const std::string key = "917d3c9934bfd1ccacbf32093c40f662";
    for (auto _ : state) {
        sender.load_waveform(0, key);
        benchmark::DoNotOptimize(queue->try_receive());
    }
}
BENCHMARK(BM_TryPost);

} // namespace
