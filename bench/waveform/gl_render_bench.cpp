// The GL deck renderer on the machine's GL (llvmpipe under Xvfb in CI): an unchanged call, a
// scrolling frame of six decks at 1000 x 250 with glow off and on, and one scrolling deck at the
// default zoom, a wide and a close one, counting the samples its draws write a frame. Run under
// `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
#include "bench/waveform/gl_bench_set_up.hpp"
#include "tests/waveform/cache_bytes.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "waveform/gl_deck_renderer.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// One deck playing at normal speed at 60 frames a second, at the first load's zoom times
// range(0) / 4 (1: wide, 4: the default, 32: close), glow off and on. "samples" counts what the draws
// of one frame write (GL_SAMPLES_PASSED: four a pixel in a multisampled target); copies between
// textures (a resolve, the strip's columns) are counted apart, in "copied", from the targets' sizes.
void BM_ScrollingDeck(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    Decks decks(state.range(1) != 0);
    for (std::size_t deck = 1; deck < wf::kDeckSlots; ++deck) {
        decks.manager.clear_deck(deck);
    }
    auto slot = decks.manager.slot(0);
    slot->renderer->view.zoom *= static_cast<float>(state.range(0)) / 4.0f;
    auto* f = QOpenGLContext::currentContext()->extraFunctions();
    GLuint query = 0;
    f->glGenQueries(1, &query);
    double t = 0.0;
    std::uint64_t samples = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        decks.now += std::chrono::microseconds(16667);
        decks.manager.set_target_position(0, 60.0 + t);
        f->glBeginQuery(GL_SAMPLES_PASSED, query);
        slot->renderer->render_frame(kWidth, kHeight, false);
        f->glEndQuery(GL_SAMPLES_PASSED);
        GLuint passed = 0;
        f->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &passed);
        samples += passed;
        ++frames;
    }
    f->glDeleteQueries(1, &query);
    state.counters["samples"] =
        static_cast<double>(samples) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["copied"] = static_cast<double>(kWidth) * kHeight;
    state.counters["zoom"] = slot->renderer->view.zoom;
    state.SetLabel("1 deck at 1000 x 250");
}
// A frame after a change of zoom (what a redrawn strip costs), at the default zoom, glow off and on.
void BM_FrameAfterAZoom(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    Decks decks(state.range(0) != 0);
    auto slot = decks.manager.slot(0);
    auto* f = QOpenGLContext::currentContext()->functions();
    const float zoom = slot->renderer->view.zoom;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        slot->renderer->view.zoom = up ? zoom * 1.001f : zoom;
        decks.now += std::chrono::microseconds(16667);
        slot->renderer->render_frame(kWidth, kHeight, true);
        f->glFinish();
    }
    state.SetLabel("1 deck at 1000 x 250");
}
BENCHMARK(BM_FrameAfterAZoom)->ArgName("glow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScrollingDeck)
    ->ArgNames({"zoom", "glow"})
    ->ArgsProduct({{1, 4, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
