// The display-refresh tick against the program's real QML windows: the main window with six
// decks, the Monitor with six deck views, six deck windows, the timecode overlay and the Timecode B window
// (on deck 2), the cue editor, the cue list window holding 2,000 cues and the cue window shown, every deck
// playing; the same without the two timecode windows as the baseline of the same run. The tick is timed
// alone; the frames its changes cause are rendered between ticks, untimed. Offscreen (software rendering) by
// default; with QT_QPA_PLATFORM=xcb on an X server (xvfb-run with Mesa's llvmpipe) the windows render as the
// program's do: OpenGL 3.3 core on the basic render loop, no depth or stencil buffers, shared contexts.
// Counters with every window shown and drawn, the render targets of the graphics stack included:
// resident_mib, the process's resident size (VmRSS); private_mib, the part no other process shares
// (Private_Clean + Private_Dirty of smaps_rollup).
#include "app/qt_ui.hpp"
#include "controller/display_refresh.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "project/cue_list.hpp"
#include "support/process_stats.hpp"
#include "ui/ui_engine.hpp"
#include "util/cue_rows.hpp"
#include "windows/cue/cue_window.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/timecode/timecode_windows.hpp"
#include "windows/window_handlers.hpp"
#include "windows/windows.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qm::controller {
namespace {

QGuiApplication& offscreen_app()
{
    static int argc = 1;
    static char arg0[] = "bench_controller_windows";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb")) {
            app::use_opengl_window_rendering();
            // As the program's GUI back end sets it.
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        }
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// A cue list of `count` cues over one track, a cue every 2.5 s.
std::vector<CueTableRow> cue_list_rows(int count)
{
    std::vector<CueTableRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(make_cue_table_row("Night Drive", "Cue " + std::to_string(i + 1), 2.5 * i, 0.0, i + 1,
                                          i % 3 == 0, 30.0));
    }
    return rows;
}

struct RealWindows
{
    RealWindows()
    {
        (void)offscreen_app();
        auto created = ui::UiEngine::create();
        if (!created) {
            error = created.error();
            return;
        }
        engine = std::move(created.value());
        windows::WindowsDeps deps;
        // The program's arrangement: the modules subscribe their views to the controller's windows, which
        // the window set's directory is attached to.
        deps.views = std::shared_ptr<ui::DisplayViews>(controller_windows, &controller_windows->views());
        // The main window and the deck windows are made by their modules; the benchmark presses nothing.
        program.cue_list = std::make_shared<project::SharedCueList>();
        deps.modules = {windows::make_main_window_module(program),
                        windows::make_deck_windows_module(program),
                        windows::make_monitor_window_module(),
                        windows::make_cue_list_window_module(program),
                        windows::make_cue_window_module(),
                        windows::make_cue_editor_window_module(program),
                        windows::make_timecode_windows_module(program)};
        deps.handlers = std::make_shared<windows::WindowHandlers>();
        deps.initial.deck_count = 6;
        auto made = windows::create_windows(*engine, std::move(deps));
        if (!made) {
            error = made.error();
            return;
        }
        windows = std::move(made.value());
        windows->stop(); // the benchmark runs the ticks itself
        windows::WindowSet& set = windows->set();
        set.main->show();
        set.find("monitor")->resize(1280, 720);
        set.find("monitor")->show();
        for (auto& deck : set.decks) {
            deck->show();
        }
        for (const char* name : {"cue editor", "cue list", "cue", "timecode overlay", "timecode B"}) {
            windows->open(name);
        }
        controller_windows->attach(std::make_unique<WindowSetDirectory>(set));
        if (auto* cue_list = dynamic_cast<windows::CueListView*>(set.find("cue list"))) {
            cue_list->set_cue_list_rows(cue_list_rows(2000));
        }
        QCoreApplication::processEvents();
    }

    std::string error;
    ProgramContext program;
    std::unique_ptr<ui::UiEngine> engine;
    std::shared_ptr<AttachableWindows> controller_windows = std::make_shared<AttachableWindows>();
    std::unique_ptr<windows::Windows> windows;
};

void play(feed::LiveDeckState& live, windows::DisplayChanges& display, double t)
{
    feed::LiveSnapshot snapshot = live.live();
    snapshot.live_seconds = t;
    snapshot.timecode_b_seconds = t + 1.0;
    snapshot.timecode_b_deck = 2;
    snapshot.timecode_b_valid = true;
    snapshot.live_flag = true;
    live.publish_live(snapshot);
    for (std::size_t k = 0; k < 6; ++k) {
        feed::DeckNumbers numbers;
        numbers.position = t + static_cast<double>(k);
        numbers.length = 300.0;
        numbers.bpm = 120.0 + static_cast<double>(static_cast<int>(t) % 3);
        numbers.beat = static_cast<std::uint8_t>(1 + static_cast<int>(t * 2) % 4);
        live.publish_deck_numbers(k, numbers);
    }
    display.note_change();
}

// `playing`: every deck moved on by 30 ms since the last tick; otherwise nothing changed. `timecode`: the
// overlay and the Timecode B window shown; otherwise hidden. The counter timecode_writes is what the timed
// ticks wrote into the two timecode windows, per tick.
void run_ticks(benchmark::State& state, bool playing, bool timecode)
{
    static RealWindows real;
    if (!real.error.empty()) {
        state.SkipWithError(real.error.c_str());
        return;
    }
    windows::ProgramWindow* overlay = real.windows->set().find("timecode overlay");
    windows::ProgramWindow* timecode_b = real.windows->set().find("timecode B");
    for (windows::ProgramWindow* window : {overlay, timecode_b}) {
        if (timecode) {
            window->show();
        } else {
            window->hide();
        }
    }
    QCoreApplication::processEvents();
    auto live = std::make_shared<feed::LiveDeckState>();
    feed::LiveConfiguration configuration = live->configuration();
    configuration.deck_count = 6;
    live->publish_configuration(configuration);
    DisplayRefreshContext context;
    context.windows = real.controller_windows.get();
    context.live = live;
    auto display = std::make_shared<windows::DisplayChanges>();
    context.display = display;
    context.queue = std::make_shared<CommandQueue<AppCommand>>();
    DisplayRefresh refresh(context);
    double t = 0.0;
    play(*live, *display, t);
    refresh.tick();
    QCoreApplication::processEvents();
    QSignalSpy texts(&overlay->app_bridge(), &ui::AppBridge::timecode_text_changed);
    QSignalSpy on_air(&overlay->app_bridge(), &ui::AppBridge::on_air_changed);
    QSignalSpy b_texts(timecode_b->window(), SIGNAL(timecode_textChanged()));
    QSignalSpy b_decks(timecode_b->window(), SIGNAL(selected_deckChanged()));
    QSignalSpy b_lives(timecode_b->window(), SIGNAL(timecode_liveChanged()));
    for (auto _ : state) {
        if (playing) {
            t += 0.03;
            play(*live, *display, t);
        }
        benchmark::DoNotOptimize(refresh.tick());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const auto writes = texts.count() + on_air.count() + b_texts.count() + b_decks.count() + b_lives.count();
    state.counters["timecode_writes"] =
        benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    state.counters["resident_mib"] = mib(qm::test::resident_kib(::getpid()));
    state.counters["private_mib"] = mib(qm::test::private_kib(::getpid()));
}

// The baseline: the same windows and ticks, the two timecode windows hidden.
void BM_DisplayRefreshTickRealWindowsPlayingWithoutTimecodeWindows(benchmark::State& state)
{
    run_ticks(state, true, false);
}
BENCHMARK(BM_DisplayRefreshTickRealWindowsPlayingWithoutTimecodeWindows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

void BM_DisplayRefreshTickRealWindowsPlaying(benchmark::State& state)
{
    run_ticks(state, true, true);
}
BENCHMARK(BM_DisplayRefreshTickRealWindowsPlaying)->Unit(benchmark::kMicrosecond)->Iterations(600);

// Nothing changes: no tick writes into the timecode windows (timecode_writes 0).
void BM_DisplayRefreshTickRealWindowsIdle(benchmark::State& state)
{
    run_ticks(state, false, true);
}
BENCHMARK(BM_DisplayRefreshTickRealWindowsIdle)->Unit(benchmark::kMicrosecond)->Iterations(600);

} // namespace
} // namespace qm::controller
