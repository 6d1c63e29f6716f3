// The private memory that three windows showing the same tracks take: the main window (four decks),
// the Monitor (four decks, views without a size, as its window lays out none) and deck 1's pop-out
// window, each on its own GL context; then with the Monitor and the deck window hidden. Reported as
// counters in MiB over the process before the windows: set_up_MiB with the windows set up and no
// track yet, shown_MiB after the loads and 30 frames, hidden_MiB after the two windows were hidden.
// Run under `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
#include "feed/processing/live_deck_state.hpp"
#include "support/process_stats.hpp"
#include "tests/waveform/cache_bytes.hpp"
#include "ui/app_bridge.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "waveform/gl_deck_renderer.hpp"
#include "windows/waveform_views.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace wf = qm::waveform;
namespace win = qm::windows;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 30000; // 300 s at 100 frames a second
constexpr std::size_t kDecks = 4;

std::string key_of(std::size_t deck)
{
    return "9a1c0e7d3b5f4a2e8c6d0b1f3e5a7c9" + std::to_string(deck);
}

class BenchWindow final : public win::WaveformWindow
{
  public:
    // `width` x `height` views for the decks given; the others have no size.
    BenchWindow(std::vector<int> decks, double width, double height)
    {
        for (int k : decks) {
            bridge_.deck(k)->set_view_size(qm::ui::WaveformViewSize{height, width});
        }
    }
    bool reachable() const override { return true; }
    qm::ui::AppBridge* bridge() override { return &bridge_; }
    float scale_factor() const override { return 1.0f; }
    void request_redraw() override {}
    bool import_texture(wf::TextureName texture) override { return texture != 0; }
    QVariant property(const char*) const override { return {}; }
    void set_property(const char*, const QVariant&) override {}

  private:
    qm::ui::AppBridge bridge_;
};

// One window: its own context, manager and pass.
struct Window
{
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::shared_ptr<wf::DeckWaveformManager> manager;
    std::unique_ptr<win::WaveformViewBase> pass;

    bool make_current() { return context.makeCurrent(&surface); }
};

long private_kib_now()
{
    ::malloc_trim(0);
    return qm::test::private_kib(::getpid());
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

void BM_ThreeWindowsShowingFourTracks(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_window_memory";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: a GUI application destroyed among the exit handlers, after the
    // GL contexts' thread storage, crashes.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;

    const auto dir = std::filesystem::temp_directory_path() / "qm-bench-window-memory";
    std::filesystem::create_directories(dir);
    for (std::size_t deck = 0; deck < kDecks; ++deck) {
        const auto bytes = wf::test::rwf(2, kFrames, {}, wf::test::colour_block(kFrames, kFrames));
        std::ofstream(dir / (key_of(deck) + ".rwf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        const long before = private_kib_now();
        auto live = std::make_shared<qm::feed::LiveDeckState>();
        qm::feed::LiveConfiguration configuration = live->configuration();
        configuration.deck_count = static_cast<std::uint8_t>(kDecks);
        live->publish_configuration(configuration);
        Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
        std::array<Window, 3> windows;
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            Window& w = windows[i];
            w.surface.setFormat(format);
            w.surface.create();
            w.context.setFormat(format);
            if (!w.context.create() || !w.make_current()) {
                state.SkipWithError("no OpenGL 3.3 core context");
                return;
            }
            w.manager = std::make_shared<wf::DeckWaveformManager>(dir);
            win::WaveformViewDeps deps;
            deps.manager = w.manager;
            deps.live = live;
            deps.make_gpu = wf::gl_renderer_factory([&now] { return now; });
            if (i == 0) {
                deps.window = std::make_shared<BenchWindow>(std::vector<int>{0, 1, 2, 3}, 1000, 150);
                w.pass = std::make_unique<win::MainWindowWaveforms>(deps);
            } else if (i == 1) {
                deps.window = std::make_shared<BenchWindow>(std::vector<int>{}, 0, 0);
                w.pass = std::make_unique<win::MonitorWaveforms>(deps);
            } else {
                deps.window = std::make_shared<BenchWindow>(std::vector<int>{0}, 1000, 250);
                w.pass = std::make_unique<win::DeckWindowWaveform>(deps, 0);
            }
            w.pass->set_up();
        }
        const long set_up = private_kib_now();
        // The controller loads each deck's track into the main and Monitor managers, deck 1's also
        // into its pop-out window's.
        for (std::size_t deck = 0; deck < kDecks; ++deck) {
            (void)windows[0].manager->load_waveform_file(deck, key_of(deck));
            (void)windows[1].manager->load_waveform_file(deck, key_of(deck));
            qm::feed::DeckNumbers numbers;
            numbers.position = 60.0 + 10.0 * static_cast<double>(deck);
            live->publish_deck_numbers(deck, numbers);
        }
        (void)windows[2].manager->load_waveform_file(0, key_of(0));
        for (int frame = 0; frame < 30; ++frame) {
            now += std::chrono::microseconds(16667);
            for (Window& w : windows) {
                w.make_current();
                w.pass->before_rendering();
                w.context.functions()->glFinish();
            }
        }
        const long shown = private_kib_now();
        // The Monitor and the deck window are hidden.
        for (std::size_t i : {1u, 2u}) {
            windows[i].make_current();
            windows[i].pass->release_gpu();
            windows[i].context.functions()->glFinish();
        }
        const long hidden = private_kib_now();
        state.counters["hidden_MiB"] = mib(hidden - before);
        state.counters["set_up_MiB"] = mib(set_up - before);
        state.counters["shown_MiB"] = mib(shown - before);
        for (Window& w : windows) {
            w.make_current();
            w.pass->tear_down();
            w.context.doneCurrent();
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ThreeWindowsShowingFourTracks)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
