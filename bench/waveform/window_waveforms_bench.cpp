// The main window's waveform pass on the machine's GL (llvmpipe under Xvfb): a frame of six playing
// decks at 1000 x 250, and an idle frame in which nothing moved (target: under 50 us). Run under
// `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
#include "bench/waveform/gl_bench_set_up.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "tests/waveform/cache_bytes.hpp"
#include "ui/app_bridge.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "waveform/gl_deck_renderer.hpp"
#include "windows/waveform_views.hpp"
#include "windows/windows.hpp"

#include <QOpenGLFunctions>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace wf = qm::waveform;
namespace win = qm::windows;
using qm::bench::gl_set_up;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 30000; // 300 s at 100 frames a second
const std::string kKey = "5d0c3b6c0c5e4c2f9a1e7b3d8f6a2c41";

// The main window as the pass sees it: its bridge with six 1000 x 250 views; imports skip the sRGB
// decode on the current context as the window's do.
class BenchWindow final : public win::WaveformWindow
{
  public:
    BenchWindow()
    {
        for (int k = 0; k < 6; ++k) {
            bridge_.deck(k)->set_view_size(qm::ui::WaveformViewSize{250, 1000});
        }
    }
    bool reachable() const override { return true; }
    qm::ui::AppBridge* bridge() override { return &bridge_; }
    float scale_factor() const override { return 1.0f; }
    void request_redraw() override {}
    bool import_texture(wf::TextureName texture) override { return context_->skip_srgb_decode(texture); }
    QVariant property(const char*) const override { return {}; }
    void set_property(const char*, const QVariant&) override {}

  private:
    qm::ui::AppBridge bridge_;
    std::shared_ptr<wf::gl::GlContext> context_ = wf::gl::GlContext::current();
};

// Six decks holding a five-minute stereo track with its beat grid, set up by the main window's pass on
// a clock the benchmark drives.
struct MainWindow
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-window-waveforms";
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::shared_ptr<qm::feed::LiveDeckState> live = std::make_shared<qm::feed::LiveDeckState>();
    std::shared_ptr<wf::DeckWaveformManager> manager;
    std::unique_ptr<win::MainWindowWaveforms> pass;

    MainWindow()
    {
        std::filesystem::create_directories(dir);
        const auto bytes = wf::test::rwf(2, kFrames, {}, wf::test::colour_block(kFrames, kFrames));
        std::ofstream(dir / (kKey + ".rwf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        manager = std::make_shared<wf::DeckWaveformManager>(dir);
        qm::feed::LiveConfiguration configuration = live->configuration();
        configuration.deck_count = 6;
        live->publish_configuration(configuration);
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            manager->set_deck_track_key(deck, kKey);
            qm::feed::DeckNumbers numbers;
            numbers.position = 60.0 + 10.0 * static_cast<double>(deck);
            live->publish_deck_numbers(deck, numbers);
        }
        win::WaveformViewDeps deps;
        deps.manager = manager;
        deps.live = live;
        deps.window = std::make_shared<BenchWindow>();
        deps.make_gpu = wf::gl_renderer_factory([this] { return now; });
        pass = std::make_unique<win::MainWindowWaveforms>(deps);
        pass->set_up();
    }
    ~MainWindow()
    {
        pass->tear_down();
        std::filesystem::remove_all(dir);
    }
    // Frames until every deck's picture is at rest.
    void settle()
    {
        for (int i = 0; i < 200; ++i) {
            now += std::chrono::microseconds(16667);
            pass->before_rendering();
        }
    }
};

void BM_MainWindowSixPlayingDecks(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    MainWindow main;
    main.settle();
    auto* f = QOpenGLContext::currentContext()->functions();
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        main.now += std::chrono::microseconds(16667);
        for (std::size_t deck = 0; deck < wf::kDeckSlots; ++deck) {
            qm::feed::DeckNumbers numbers;
            numbers.position = 60.0 + 10.0 * static_cast<double>(deck) + t;
            main.live->publish_deck_numbers(deck, numbers);
        }
        main.pass->before_rendering();
        f->glFinish();
    }
    state.SetLabel("6 decks at 1000 x 250, frames published");
}
BENCHMARK(BM_MainWindowSixPlayingDecks)->Unit(benchmark::kMillisecond);

void BM_MainWindowIdlePass(benchmark::State& state)
{
    if (!gl_set_up().ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    MainWindow main;
    main.settle();
    for (auto _ : state) {
        main.now += std::chrono::microseconds(16667);
        main.pass->before_rendering();
    }
    state.SetLabel("6 decks at rest, nothing drawn");
}
BENCHMARK(BM_MainWindowIdlePass)->Unit(benchmark::kMicrosecond);

} // namespace
