// One display-refresh tick with six playing decks, their faders moving, and every window shown: main,
// Monitor, six deck windows, the timecode overlay and Timecode B.
#include "controller/display_refresh.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/timecode/timecode_windows.hpp"
#include "windows/windows.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

namespace qm::controller {
namespace {

// A window that reports itself visible but draws nothing: show, focus and redraw requests have no
// effect, so no rendering enters the measured time. Only the bridge is real, and it takes the
// values that the subscribed views write.
class ShownWindow final : public BridgeWindow
{
  public:
    ui::AppBridge& app_bridge() override { return bridge; }
    bool is_visible() const override { return true; }
    Result<void> show() override { return {}; }
    void focus() override {}
    void request_redraw() override {}
    ui::AppBridge bridge;
};

// Keeps what was last set, so a reader gets back the values of the previous tick rather than fixed
// ones.
class ShownTimecodeB final : public TimecodeBView
{
  public:
    bool is_visible() const override { return true; }
    QString timecode_b_text() const override { return text; }
    void set_timecode_b_text(const QString& value) override { text = value; }
    int timecode_b_deck() const override { return deck; }
    void set_timecode_b_deck(int value) override { deck = value; }
    int timecode_b_deck_count() const override { return count; }
    void set_timecode_b_deck_count(int value) override { count = value; }
    bool timecode_b_live() const override { return live; }
    void set_timecode_b_live(bool value) override { live = value; }
    QString text;
    int deck = 0;
    int count = 0;
    bool live = false;
};

// Hands out plain pointers to its own members, so it must outlive whatever holds them.
class AllWindows final : public ControllerWindows
{
  public:
    windows::MainWindowInterface* main_window() override { return &main; }
    BridgeWindow* monitor_window() override { return &monitor; }
    // The bound must match the size of the array: index 5 gives the last deck window, 6 and above
    // give null.
    BridgeWindow* deck_window(std::size_t i) override { return i < 6 ? &decks[i] : nullptr; }
    BridgeWindow* timecode_overlay_window() override { return &overlay; }
    TimecodeBView* timecode_b_window() override { return &timecode_b; }

    windows::FakeMainWindow main;
    ShownWindow monitor;
    std::array<ShownWindow, 6> decks;
    ShownWindow overlay;
    ShownTimecodeB timecode_b;
};

// Qt allows one application object per process, so the first call makes it and later calls return
// the same one. It is never deleted. The arguments are static because QGuiApplication keeps
// referring to argc and argv after its constructor returns.
QGuiApplication& gui_app()
{
    static int argc = 1;
    static char arg0[] = "bench_controller";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

void BM_DisplayRefreshTick(benchmark::State& state)
{
    (void)gui_app();
    // Declared before the refresh, so it is destroyed after it and the pointer in the context
    // stays valid.
    AllWindows windows;
    // Every window's view, subscribed in the order the program's window modules subscribe theirs.
    windows::subscribe_main_window(windows.views(), windows.main.app_bridge());
    for (int row = 0; row < 6; ++row) {
        windows::subscribe_deck_window(windows.views(), row, windows.decks[std::size_t(row)].bridge);
    }
    windows::subscribe_monitor(windows.views(), windows.monitor.bridge);
    windows::subscribe_timecode_overlay(windows.views(), windows.overlay.bridge);
    auto live = std::make_shared<feed::LiveDeckState>();
    feed::LiveSnapshot snapshot = live->live();
    snapshot.timecode_b_valid = true;
    live->publish_live(snapshot);
    // Reading the current configuration first leaves its other fields as they were.
    feed::LiveConfiguration configuration = live->configuration();
    configuration.deck_count = 6;
    live->publish_configuration(configuration);
    DisplayRefreshContext context;
    context.windows = &windows;
    context.live = live;
    context.queue = std::make_shared<CommandQueue<AppCommand>>();
    // The loop moves the faders through this shared object after the refresh has been built from
    // the context.
    context.fader_levels = std::make_shared<FaderLevels>();
    DisplayRefresh refresh(context);
    double t = 0.0;
    for (auto _ : state) {
        // A feed update between ticks: every deck moved on by 30 ms, tempo and beat change now and then.
        t += 0.03;
        // The publishing lies inside the timed loop, so the reported time is one feed update plus
        // one tick. The snapshot is reused, which keeps the Timecode B flag set above.
        snapshot.live_seconds = t;
        snapshot.timecode_b_seconds = t + 1.0;
        live->publish_live(snapshot);
        for (std::size_t k = 0; k < 6; ++k) {
            feed::DeckNumbers numbers;
            // Each deck runs one second ahead of the one before, so no two show the same position.
            numbers.position = t + static_cast<double>(k);
            numbers.length = 300.0;
            // Steps through 120, 121 and 122, one step per second of t: at t = 4.5, 4 % 3 = 1
            // gives 121.
            numbers.bpm = 120.0 + static_cast<double>(static_cast<int>(t) % 3);
            // Changes every half second and stays within 1 to 4: at t = 1.6, 3 % 4 = 3 gives beat
            // 4.
            numbers.beat = static_cast<std::uint8_t>(1 + static_cast<int>(t * 2) % 4);
            live->publish_deck_numbers(k, numbers);
            // Two control packets of the mixer: every fader moved twice.
            context.fader_levels->set(k, std::fmod(t, 1.0));
            // fmod keeps levels from 0 up to but below 1, so a fader jumps back at the wrap: t =
            // 0.995 sets 0.995, then 0.005.
            context.fader_levels->set(k, std::fmod(t + 0.01, 1.0));
        }
        refresh.tick();
    }
}
BENCHMARK(BM_DisplayRefreshTick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qm::controller
