// The Monitor: its root signals' relays, its window-state requests and its making.
#include "windows/monitor/monitor_window.hpp"

#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QEvent>
#include <QQuickWindow>
#include <QSize>

#include <spdlog/spdlog.h>

#include <string>
#include <utility>

namespace qm::windows {

Result<void> MonitorWindow::connect_root_signals()
{
    if (QQuickWindow* w = window()) {
        reported_states_ = w->windowStates();
        w->installEventFilter(this);
    }
    return ui::connect_root_signals(
        window(), *this,
        {
            {SIGNAL(close_monitor()), SLOT(relay_close_monitor())},
            {SIGNAL(move_window(double, double)), SLOT(relay_move_window(double, double))},
            {SIGNAL(zoom(double)), SLOT(relay_zoom(double))},
            {SIGNAL(toggle_maximized()), SLOT(relay_toggle_maximized())},
            {SIGNAL(toggle_fullscreen()), SLOT(relay_toggle_fullscreen())},
            {SIGNAL(toggle_static_waveforms()), SLOT(relay_toggle_static_waveforms())},
        });
}

void MonitorWindow::move_window_by(double dx, double dy)
{
    if (QQuickWindow* w = window()) {
        // Qt keeps the position in logical pixels: the native position divided by the scale factor.
        w->setPosition(w->position() + QPoint(qRound(dx), qRound(dy)));
    }
}

void MonitorWindow::request_window_state(Qt::WindowState state, bool on, std::function<void(bool)> answered)
{
    pending_ = {state, on, std::move(answered)};
    ask_window_system(state, on);
}

void MonitorWindow::window_states_reported(Qt::WindowStates states)
{
    reported_states_ = states;
    if (!pending_.answered) {
        return;
    }
    const StateRequest request = std::exchange(pending_, {});
    request.answered(states.testFlag(request.state) == request.on);
}

bool MonitorWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the state-change event when the window system reports a new state, after it has
    // stored that state in the window.
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && watched == window()) {
        window_states_reported(window()->windowStates());
    }
    return ProgramWindow::eventFilter(watched, event);
}

MonitorWindow* monitor_window(const WindowSet& set)
{
    return dynamic_cast<MonitorWindow*>(set.find(kMonitorWindowName));
}

namespace {

// The Monitor's part of one refresh tick: it shows the time texts the main window shows.
void show_frame(ui::AppBridge& bridge, const ui::RefreshFrame& frame)
{
    for (std::size_t i = 0; i < frame.decks.size(); ++i) {
        ui::DeckValues* deck = bridge.deck(static_cast<int>(i));
        deck->set_time_text(frame.shown_time_texts[i]);
        deck->set_beat(frame.decks[i].beat);
        deck->set_bpm(static_cast<float>(frame.decks[i].bpm));
        if (frame.level_changed(static_cast<int>(i))) {
            deck->set_level(frame.levels[i]);
        }
    }
}

} // namespace

void subscribe_monitor(ui::DisplayViews& views, ui::AppBridge& bridge)
{
    views.subscribe(ui::guarded(&bridge, show_frame), ui::guarded(&bridge, show_track_texts));
}

namespace {

void wire(MonitorWindow& monitor, WindowHandlers& handlers)
{
    // The Monitor's own bridge copy handles deck selection itself.
    ui::AppBridge* bridge = &monitor.app_bridge();
    bridge->callbacks.send_mediator_number.set(
        ui::guarded(bridge, [h = &handlers](ui::AppBridge&, int key, double value) {
            h->send_mediator_number(key, value);
        }));

    auto& mc = monitor.callbacks;
    mc.close_monitor.set(ui::guarded(&monitor, [](MonitorWindow& w) { w.hide(); }));
    mc.move_window.set(
        ui::guarded(&monitor, [](MonitorWindow& w, double dx, double dy) { w.move_window_by(dx, dy); }));
    mc.toggle_static_waveforms.set(ui::guarded(&monitor, [h = &handlers](MonitorWindow& w) {
        const bool on = !w.static_waveforms();
        h->set_monitor_static_waveforms(on);
        w.set_root_property("static_waveforms", on);
        w.request_redraw();
    }));
    mc.toggle_fullscreen.set(ui::guarded(&monitor, [](MonitorWindow& w) {
        const bool full_screen = !w.is_full_screen();
        // The flag the menu ticks follows the window system's answer: a refusal, or no full-screen
        // control at all, leaves it as it was.
        w.request_window_state(Qt::WindowFullScreen, full_screen, [&w, full_screen](bool reached) {
            if (reached) {
                w.set_root_property("fullscreen", full_screen);
            }
        });
    }));
    mc.toggle_maximized.set(ui::guarded(&monitor, [](MonitorWindow& w) {
        w.request_window_state(Qt::WindowMaximized, !w.is_maximized(), [](bool reached) {
            if (!reached) {
                spdlog::error("Failed to change window maximization");
            }
        });
    }));
    mc.zoom.set(ui::guarded(
        &monitor, [h = &handlers](MonitorWindow&, double step) { h->zoom_monitor_waveforms(step); }));
}

Result<void> create_monitor(WindowModuleContext& c)
{
    if (!c.set.main) {
        return Error{"the Monitor needs the main window's module before it"};
    }
    auto made = create_program_window<MonitorWindow>(c.ui, "MonitorWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    if (auto connected = made.value()->connect_root_signals(); !connected) {
        return connected;
    }
    MonitorWindow& monitor = *made.value();

    // The Monitor shows the main window's cue models themselves.
    ui::AppBridge& bridge = monitor.app_bridge();
    ui::AppBridge& main = c.set.main->app_bridge();
    for (int i = 0; i < kDeckWindowCount; ++i) {
        bridge.deck(i)->set_cues(main.deck_cues_row(i));
        bridge.deck(i)->set_track_cues(main.deck_track_cues_row(i));
    }
    bridge.set_waveform_cues(c.initial.waveform_cues);
    set_deck_layout_properties(bridge, c.initial.two_decks_mode, c.initial.deck_count);
    wire(monitor, c.windows.handlers());
    subscribe_monitor(c.windows.views(), bridge);

    c.windows.add_window(std::string(kMonitorWindowName), std::move(made.value()), QSize(1280, 720));
    // Shown without a redraw request of its own; a failure to show goes to the standard error.
    c.windows.set_opener(std::string(kMonitorWindowName), [&windows = c.windows, &monitor] {
        windows.open_window(&monitor, "", QSize(1280, 720), {}, false);
    });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_monitor_window_module()
{
    return window_module(std::string(kMonitorWindowName), create_monitor);
}

} // namespace qm::windows
