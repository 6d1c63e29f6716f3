// The Monitor: every shown deck's view under a zoom strip, frameless, for a projector or second screen.
#pragma once

#include "ui/callback_slot.hpp"
#include "ui/display_views.hpp"
#include "util/result.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <string_view>

namespace qm::windows {

struct WindowSet;

// The name the Monitor is opened and found by.
inline constexpr std::string_view kMonitorWindowName = "monitor";

// The Monitor's window. Its six root signals (`close_monitor()`, `move_window(dx, dy)`, `zoom(step)`,
// `toggle_maximized()`, `toggle_fullscreen()`, `toggle_static_waveforms()`) reach the callbacks of the
// same names once connect_root_signals has run; the module writes `fullscreen` and `static_waveforms`
// from its handlers.
//
// Full screen and maximised are asked of the window system, which answers later, or never when it
// refuses or has no such control. Qt's windowStates() holds a request from the moment it is made, so the
// answer is the next state the window system reports for the window (its state-change event).
class MonitorWindow : public ProgramWindow
{
    Q_OBJECT

  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> close_monitor;
        ui::CallbackSlot<void(double, double)> move_window; // dx, dy in logical pixels
        ui::CallbackSlot<void(double)> zoom;                // 0 resets, above 0 in, below 0 out
        ui::CallbackSlot<void()> toggle_maximized;
        ui::CallbackSlot<void()> toggle_fullscreen;
        ui::CallbackSlot<void()> toggle_static_waveforms;
    } callbacks;
    bool fullscreen() const { return root_property("fullscreen").toBool(); }
    bool static_waveforms() const { return root_property("static_waveforms").toBool(); }
    // The window stays above the others ("Floating" in its menu).
    bool floating() const { return root_property("floating").toBool(); }

    // Relays the root's six signals to `callbacks`; an error names the first signal the QML lacks.
    Result<void> connect_root_signals();
    // Moves the window to its logical position plus (dx, dy).
    void move_window_by(double dx, double dy);

    // Asks for `state` (full screen or maximised) on or off. `answered(reached)` runs once, with the
    // window system's next report: whether the window's `state` is now as asked. A new request
    // replaces one still unanswered.
    void request_window_state(Qt::WindowState state, bool on, std::function<void(bool reached)> answered);
    // A report of the window's states from the window system; the window's state-change events
    // bring them once connect_root_signals has run.
    void window_states_reported(Qt::WindowStates states);
    Qt::WindowStates reported_window_states() const { return reported_states_; }
    // Passes a request on to the window system; a test puts in one that refuses or never answers.
    std::function<void(Qt::WindowState state, bool on)> ask_window_system = [this](Qt::WindowState state,
                                                                                   bool on) {
        state == Qt::WindowFullScreen ? set_full_screen(on) : set_maximized(on);
    };

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void relay_close_monitor() { callbacks.close_monitor.raise(); }
    void relay_move_window(double dx, double dy) { callbacks.move_window.raise(dx, dy); }
    void relay_zoom(double step) { callbacks.zoom.raise(step); }
    void relay_toggle_maximized() { callbacks.toggle_maximized.raise(); }
    void relay_toggle_fullscreen() { callbacks.toggle_fullscreen.raise(); }
    void relay_toggle_static_waveforms() { callbacks.toggle_static_waveforms.raise(); }

  private:
    QM_PROGRAM_WINDOW_BASICS(MonitorWindow)

    struct StateRequest
    {
        Qt::WindowState state = Qt::WindowNoState;
        bool on = false;
        std::function<void(bool)> answered;
    };
    Qt::WindowStates reported_states_ = Qt::WindowNoState;
    StateRequest pending_;
};

// The set's Monitor (its window named "monitor"), or null before its module has run.
MonitorWindow* monitor_window(const WindowSet& set);

// Has `views` write into `bridge`, a Monitor's, while it lives: each refresh frame's time texts (as the
// main window shows them), beats, BPMs and the levels that arrived, whether or not the window is shown,
// and each shown track's title, artist, album and setlist offset.
void subscribe_monitor(ui::DisplayViews& views, ui::AppBridge& bridge);

// The Monitor's module: the window named "monitor", showing the main window's cue models and, through
// the windows' views (`subscribe_monitor`), the refresh's deck values and the shown tracks; its zoom,
// static waveforms and deck selection answered by the program's window handlers. The main window's
// module comes first.
std::shared_ptr<WindowModule> make_monitor_window_module();

} // namespace qm::windows
