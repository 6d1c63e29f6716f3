// The GL deck renderer on the machine's GL (llvmpipe under Xvfb in CI): an unchanged call, and a
// scrolling frame of six decks at 1000 x 250 with glow off and on. Run under `xvfb-run -a` with
// QT_QPA_PLATFORM=xcb.
#include "bench/waveform/gl_bench_set_up.hpp"
#include "tests/waveform/cache_bytes.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "waveform/gl_deck_renderer.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace wf = qm::waveform;
using qm::bench::gl_set_up;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 30000; // 300 s at 100 frames a second
constexpr std::uint32_t kWidth = 1000;
constexpr std::uint32_t kHeight = 250;
const std::string kKey = "917d3c9934bfd1ccacbf32093c40f662";

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Six decks holding a five-minute stereo track with its beat grid, on a clock the benchmark drives.
struct Decks
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-waveform-gl";
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    wf::DeckWaveformManager manager{dir};

    explicit Decks(bool glow)
    {
        std::filesystem::create_directories(dir);
        write_file(dir / (kKey + ".rwf"),
                   wf::test::rwf(2, kFrames, {}, wf::test::colour_block(kFrames, kFrames)));
        write_file(dir / (kKey + ".bg"), wf::test::beatgrid_bytes({wf::test::marker(120, 0, 599),
                                                                   wf::test::marker(120, 299.5f, 0, true)}));
        manager.init_gpu_all_decks(wf::gl_renderer_factory([this] { return now; }));
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            (void)manager.load_waveform_file(deck, kKey);
            manager.set_target_position(deck, 60.0 + 10.0 * static_cast<double>(deck));
        }
        manager.set_glow(glow);
        manager.set_loop_region(2, std::pair(70.0, 74.0));
        frame(true);
    }
    ~Decks()
    {
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            manager.clear_deck(deck);
        }
        std::filesystem::remove_all(dir);
    }
    void frame(bool force)
    {
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            manager.with_renderer(deck,
                                  [&](wf::WaveformRenderer& r) { r.render_frame(kWidth, kHeight, force); });
        }
    }
};

void BM_UnchangedCall(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    Decks decks(state.range(0) != 0);
    decks.frame(true);
    auto slot = decks.manager.slot(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(slot->renderer->render_frame(kWidth, kHeight, false));
    }
}
BENCHMARK(BM_UnchangedCall)->ArgName("glow")->Arg(0)->Arg(1);

// Every deck's position moves a 60th of a second per frame; glFinish waits for the GPU's work.
void BM_ScrollingSixDecks(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    Decks decks(state.range(0) != 0);
    auto* f = QOpenGLContext::currentContext()->functions();
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        decks.now += std::chrono::microseconds(16667);
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            decks.manager.set_target_position(deck, 60.0 + 10.0 * static_cast<double>(deck) + t);
        }
        decks.frame(false);
        f->glFinish();
    }
    state.SetLabel("6 decks at 1000 x 250");
}
BENCHMARK(BM_ScrollingSixDecks)->ArgName("glow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
