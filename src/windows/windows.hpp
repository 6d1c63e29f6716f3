// Every window of the program: creation, initial state, callback wiring, timers, the controller pump and the
// openers.
#pragma once

#include "mediator/mediator.hpp"
#include "messages/app_command.hpp"
#include "messages/command_queue.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "ui/display_views.hpp"
#include "ui/ui_engine.hpp"
#include "util/result.hpp"
#include "windows/display_state.hpp"
#include "windows/main_window.hpp"
#include "windows/pending_commands.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_handlers.hpp"
#include "windows/window_module.hpp"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qm::windows {

inline constexpr int kDeckWindowCount = 6;
inline constexpr std::chrono::milliseconds kUiRefreshInterval{30};
// With nothing changing the refresh slows to this interval until the live state wakes it.
inline constexpr std::chrono::milliseconds kIdleRefreshInterval{250};
// Quiet ticks in a row before the refresh slows down.
inline constexpr int kQuietTicksBeforeIdle = 10;
inline constexpr std::chrono::milliseconds kTrackLogFlushInterval{10'000};

// Nothing may escape into the event loop: a failing body is logged ("Failed to {what}: {error}") and
// the loop goes on. An empty body does nothing.
void run_logged(const char* what, const std::function<void()>& body);

// The text the script editor gets for an empty global script.
extern const char* const kGlobalScriptTemplate;

// A window module's window that nothing outside its module reaches by type, known by its name.
struct NamedWindow
{
    std::string name;
    std::unique_ptr<ProgramWindow> window;
};

// The windows start-up owns for the whole run; every other holder reaches them through weak handles.
struct WindowSet
{
    std::unique_ptr<windows::MainWindow> main;                       // the main window's module makes it
    std::array<std::unique_ptr<DeckWindow>, kDeckWindowCount> decks; // the deck windows' module makes them
    // The other modules' windows ("control", "settings", ...).
    std::vector<NamedWindow> named;

    // The named window, or null.
    ProgramWindow* find(std::string_view name) const;
    // Every window but the main one: the named ones, then the deck windows.
    std::vector<ProgramWindow*> all_but_main() const;
};

// What the windows show before the first display refresh, read by start-up under the locks of the
// settings record and of the routing state.
struct InitialWindowState
{
    bool two_decks_mode = false;
    int deck_count = 4; // the stored setting; anything but 6 lays out 4 decks
    bool waveform_cues = true;
    bool float_on_top = false;
    bool stacked_layout = false;
    std::array<std::uint8_t, kDeckWindowCount> deck_assignments{1, 2, 3, 4, 5, 6};
    std::string project_name;
    std::string chat_user_name;
};

InitialWindowState initial_window_state(const Settings& settings, const AppStateFile& state,
                                        std::string project_name);

// 6 when the setting is 6, else 4 (a stored 2 is the two-decks mode over 4 decks).
int deck_count_for(int stored_deck_count);
// The source-assignment rows: each stored source deck number minus one, a stored 0 staying 0.
std::array<int, kDeckWindowCount>
source_assignment_rows(const std::array<std::uint8_t, kDeckWindowCount>& stored);
// The controller's automatic-bind flag: exactly the four letters "auto".
bool automatic_bind_from(const std::optional<std::string>& bind_value);

void set_deck_layout_properties(ui::AppBridge& bridge, bool two_decks_mode, int stored_deck_count);

// A shown track's title, artist, album and setlist offset on its deck row of `bridge`.
void show_track_texts(ui::AppBridge& bridge, const ui::TrackShown& track);

struct WindowsDeps
{
    // The window modules in their order, the main window's first.
    WindowModuleList modules;
    // The handlers several windows share (WindowHandlers); required.
    std::shared_ptr<WindowHandlers> handlers;
    // The controller's queue: its commands run `controller_step` on the UI event loop, in order.
    std::shared_ptr<CommandQueue<AppCommand>> controller_queue;
    std::function<void(AppCommand)> controller_step;
    // Every 30 ms; false when nothing it shows changed, so the timer may slow down.
    std::function<bool()> ui_refresh_tick;
    // Wakes the slowed refresh when what the windows show changes; none given: the refresh never slows.
    std::shared_ptr<DisplayChanges> display;
    // The views the modules subscribe their windows to: the display refresh's frames and the shown
    // tracks (start-up gives the controller's); none given: a list of the windows' own.
    std::shared_ptr<ui::DisplayViews> views;
    std::function<void()> track_log_tick; // every 10 s
    InitialWindowState initial;
    std::function<int()> live_deck;      // 1-6, 0 = none; none given: no live deck
    std::function<std::int64_t()> now;   // seconds since 1970; none given: the system clock
    std::optional<std::string> bind_env; // QUILLMARSH_BIND as read at start-up
};

class ControllerPump;
class FramePacer;
class RefreshAnimationDriver;

// The windows and everything wired to them. Created once, on the UI thread, after the GUI back end.
// Thread-safe: no (UI thread only).
class Windows
{
  public:
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    WindowSet& set() { return set_; }
    // The handlers several windows share (a module may open the script editor through them).
    WindowHandlers& handlers() const { return *deps_.handlers; }
    // Where a module subscribes its windows to the display refresh's frames and the shown tracks.
    ui::DisplayViews& views() const { return *deps_.views; }
    // The count of the display's changes the refresh paces by; null: none.
    DisplayChanges* display_changes() const { return deps_.display.get(); }
    bool automatic_bind() const { return automatic_bind_; }
    QTimer& ui_refresh_timer() { return *refresh_timer_; }
    QTimer& track_log_timer() { return *track_log_timer_; }

    // Shows the main window, runs `run_loop` (the GUI application's event loop) until it quits,
    // hides the main window and stops the timers and the controller pump.
    void run_main_window(const std::function<void()>& run_loop);
    // The same with QGuiApplication::exec as the loop.
    void run_event_loop();
    // Stops the timers and the controller pump; idempotent.
    void stop();

    // A module's window, kept under its name: paced, stopped and shown like every other; `open(name)`
    // shows it hidden at `size` (none: as it is) after `before_showing`, or brings it to the front.
    ProgramWindow& add_window(std::string name, std::unique_ptr<ProgramWindow> window,
                              std::optional<QSize> size, std::function<void()> before_showing = {});
    // What `open(name)` does; a later call for the same name replaces the earlier one.
    void set_opener(std::string name, std::function<void()> open);
    // Opens the window of that name ("chat", "cue list", "setlist", "cue", "timecode overlay",
    // "timecode B", "actions", "feedback", "cue editor", and what the modules add: "control",
    // "settings", "monitor", "midi mapping"); an unknown name is logged and does nothing.
    void open(std::string_view name);
    // The top bar's buttons: hides the window of that name when it is shown, as its close button
    // does (what runs on a close runs), else opens it as `open(name)` does.
    void toggle(std::string_view name);
    // Shows `window` hidden at `size` after `before_showing`, or brings the shown one to the front; a
    // window shown while the refresh idles gets its values at once. `name` is for the log.
    void open_window(ProgramWindow* window, std::string_view name, std::optional<QSize> size,
                     const std::function<void()>& before_showing, bool redraw);
    // Seconds since 1970; the clock given in the deps when there is one.
    std::int64_t now() const;

    // Openers: show the hidden window at its default size or bring the shown one to the front.
    void open_cue_editor();
    void open_global_script_editor();

  private:
    friend Result<std::unique_ptr<Windows>> create_windows(ui::UiEngine& ui, WindowsDeps deps);
    explicit Windows(WindowsDeps deps);

    Result<void> create_modules(ui::UiEngine& ui);
    void start_timers_and_controller();
    void run_refresh_tick();
    void wake_refresh();
    // A slowed refresh goes back to its 30 ms pace from its next tick on (a held frame waits for it).
    void hurry_refresh();
    WindowsDeps deps_;
    WindowSet set_;
    std::vector<std::pair<std::string, std::function<void()>>> openers_;
    bool automatic_bind_ = false;
    std::unique_ptr<QObject> timer_owner_;
    QTimer* refresh_timer_ = nullptr;
    // Steps Qt Quick's animations on the refresh tick, so no animation draws frames of its own.
    RefreshAnimationDriver* animation_driver_ = nullptr;
    // Every window draws at most once a tick.
    FramePacer* frame_pacer_ = nullptr;
    int quiet_ticks_ = 0;
    bool refresh_idle_ = false;
    QTimer* track_log_timer_ = nullptr;
    std::unique_ptr<ControllerPump> controller_pump_;
};

// Runs the window modules in their order, then starts the timers and the controller pump. A window that
// cannot be created drops everything made so far and is the error.
Result<std::unique_ptr<Windows>> create_windows(ui::UiEngine& ui, WindowsDeps deps);

// Runs `step` on the UI event loop for every command of `queue`, in order, until the queue is
// closed. A reader thread waits on the queue and gathers commands into one pending batch, with at
// most one batch queued on the loop at a time, so a flood of commands never fills the loop's queue:
// repeated refreshes and display values merge (PendingCommands), and beyond `capacity` waiting
// commands new droppable ones are dropped with a rate-limited WARN (essential ones beyond the
// policy's reserve too, with an ERROR).
// Thread-safe: no (create and destroy on the UI thread).
class ControllerPump : public QObject
{
  public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    ControllerPump(std::shared_ptr<CommandQueue<AppCommand>> queue, std::function<void(AppCommand)> step,
                   std::size_t capacity = kDefaultCapacity);
    ~ControllerPump() override; // stop()

    // Closes the queue (later posts fail) and joins the reader; commands not yet run are dropped.
    void stop();

  private:
    void run_batch();

    std::shared_ptr<CommandQueue<AppCommand>> queue_;
    std::function<void(AppCommand)> step_;
    std::mutex mutex_;
    PendingCommands pending_;
    OverflowWarning overflow_;
    bool batch_queued_ = false;
    std::thread reader_;
};

} // namespace qm::windows
