// Window creation in its fixed order, the initial state, the wiring of every callback, timers and openers.
#include "windows/windows.hpp"

#include "logging/build_info.hpp"
#include "windows/frame_pacer.hpp"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace qm::windows {

// Builds the program's windows from a list of modules and then runs them from one refresh timer on
// the UI thread. Each tick refreshes the display values, steps the animations and lets the frame
// pacer release waiting redraws; after enough quiet ticks the timer slows down until a change, an
// animation, a drawn frame or an opened window wakes it. Controller commands are read on a thread
// of their own and handed to the UI loop in batches. Timers and pacer start only after the modules
// have made their windows, and stop() undoes this when the main window's loop ends or the object
// goes.
const char* const kGlobalScriptTemplate = R"(
-- Implementable lua functions
local title1 = "something"
function onMeta(deck, title, artist, album)
-- Your code here
-- Example with destination
if title == title1 then
    sendOSCDest("127.0.0.1", 9000, "/example", title, artist, album)
end

end

function onBeat(deck, beat, bpm)
-- Your code here
end

function onLive(live)
-- Your code here
end

function onDeckSelected(deck)
-- Your code here
end

)";

namespace {

// One line per refresh tick at debug level, off unless the logging rules turn it on
// ("qm.refresh.tick.debug=true"): with Qt Quick's frame lines it shows which tick each frame drew in.
Q_LOGGING_CATEGORY(refresh_tick_log, "qm.refresh.tick", QtInfoMsg)

// Runs `task` once the UI event loop gets to it; dropped when the loop never runs again.
void post_to_ui_loop(QObject* context, std::function<void()> task)
{
    // Queued even when the caller is already on the context's thread, so the task never runs
    // inside the caller. A context destroyed before delivery takes the task with it.
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

} // namespace

namespace {

class MadeWindowModule final : public WindowModule
{
  public:
    MadeWindowModule(std::string name, std::function<Result<void>(WindowModuleContext&)> make)
        : name_(std::move(name)), make_(std::move(make))
    {
    }
    std::string_view name() const override { return name_; }
    // `make_` is called unchecked, so it must hold a callable.
    Result<void> create(WindowModuleContext& context) override { return make_(context); }

  private:
    std::string name_;
    std::function<Result<void>(WindowModuleContext&)> make_;
};

} // namespace

std::shared_ptr<WindowModule> window_module(std::string name,
                                            std::function<Result<void>(WindowModuleContext&)> make)
{
    return std::make_shared<MadeWindowModule>(std::move(name), std::move(make));
}

// Looks only at `named`; the main window and the deck windows are not found here and give null.
// The set keeps ownership of the result.
ProgramWindow* WindowSet::find(std::string_view name) const
{
    for (const NamedWindow& named_window : named) {
        if (named_window.name == name) {
            return named_window.window.get();
        }
    }
    return nullptr;
}

std::vector<ProgramWindow*> WindowSet::all_but_main() const
{
    std::vector<ProgramWindow*> out;
    for (const NamedWindow& named_window : named) {
        out.push_back(named_window.window.get());
    }
    for (const auto& deck : decks) {
        out.push_back(deck.get());
    }
    // Empty slots are dropped here, so callers may dereference each pointer without a check.
    std::erase(out, nullptr);
    return out;
}

// Keeps exceptions out of Qt's event loop, which must not see them. What `body` did before it
// threw stays done, and an empty `body` does nothing.
void run_logged(const char* what, const std::function<void()>& body)
{
    if (!body) {
        return;
    }
    try {
        body();
    } catch (const std::exception& e) {
        spdlog::error("Failed to {}: {}", what, e.what());
    } catch (...) {
        spdlog::error("Failed to {}: unknown exception", what);
    }
}

InitialWindowState initial_window_state(const Settings& settings, const AppStateFile& state,
                                        std::string project_name)
{
    InitialWindowState initial;
    initial.two_decks_mode = settings.two_decks_mode;
    initial.deck_count = settings.deck_count;
    initial.waveform_cues = settings.waveform_cues;
    initial.float_on_top = settings.float_on_top;
    initial.stacked_layout = settings.stacked_layout;
    initial.deck_assignments = state.deck_assignments;
    initial.project_name = std::move(project_name);
    initial.chat_user_name = state.chat_username;
    return initial;
}

int deck_count_for(int stored_deck_count)
{
    // Only a stored 6 gives six decks; 0, 2 or 5 all give 4.
    return stored_deck_count == 6 ? 6 : 4;
}

std::array<int, kDeckWindowCount>
source_assignment_rows(const std::array<std::uint8_t, kDeckWindowCount>& stored)
{
    std::array<int, kDeckWindowCount> rows{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Stored values count from 1 with 0 for unset, and both 0 and 1 land on row 0: {0, 1, 2,
        // 6} becomes {0, 0, 1, 5}.
        rows[i] = stored[i] == 0 ? 0 : int(stored[i]) - 1;
    }
    return rows;
}

bool automatic_bind_from(const std::optional<std::string>& bind_value)
{
    // An unset value compares unequal, so it gives false; the match is exact and case-sensitive.
    return bind_value == "auto";
}

void set_deck_layout_properties(ui::AppBridge& bridge, bool two_decks_mode, int stored_deck_count)
{
    bridge.set_two_decks_mode(two_decks_mode);
    bridge.set_deck_count(deck_count_for(stored_deck_count));
}

void show_track_texts(ui::AppBridge& bridge, const ui::TrackShown& track)
{
    ui::DeckValues* deck = bridge.deck(track.row);
    deck->set_title(track.title);
    deck->set_artist(track.artist);
    deck->set_album(track.album);
    deck->set_setlist_offset(track.setlist_offset);
}

ControllerPump::ControllerPump(std::shared_ptr<CommandQueue<AppCommand>> queue,
                               std::function<void(AppCommand)> step, std::size_t capacity)
    : queue_(std::move(queue)), step_(std::move(step)), pending_(capacity, QueuePolicy<AppCommand>::reserve),
      overflow_("The UI's pending controller commands")
{
    if (!queue_) {
        return;
    }
    // The thread holds its own reference to the queue. It touches `pending_` and `batch_queued_`
    // only under `mutex_`, and leaves the step itself to the UI thread.
    reader_ = std::thread([this, queue = queue_] {
        while (auto command = queue->receive()) {
            bool post = false;
            std::optional<std::pair<QueueAdmission, std::size_t>> dropped;
            {
                std::lock_guard lock(mutex_);
                // Read before the add below, which moves the command away.
                const QueueAdmission admission = QueuePolicy<AppCommand>::admission(*command);
                if (pending_.add(std::move(*command)) == PendingCommands::Added::kDropped) {
                    dropped.emplace(admission, pending_.size());
                }
                // At most one batch waits in the UI loop: three commands arriving before it runs
                // cause one post, and that batch takes all three.
                post = !batch_queued_;
                batch_queued_ = true;
            }
            if (dropped) {
                // Rate-limited: a flood of drops writes one line per interval, not one per command.
                overflow_.note(dropped->second, dropped->first == QueueAdmission::droppable
                                                    ? OverflowWarning::Severity::warn
                                                    : OverflowWarning::Severity::error);
            }
            if (post) {
                post_to_ui_loop(this, [this] { run_batch(); });
            }
        }
    });
}

void ControllerPump::run_batch()
{
    std::vector<AppCommand> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the commands and clearing the flag under one lock means a command added
        // afterwards posts a batch of its own; none is left behind without one.
        batch = pending_.take();
        batch_queued_ = false;
    }
    if (!step_) {
        return;
    }
    for (auto& command : batch) {
        // Each command is guarded separately, so one that throws does not cost the rest of the
        // batch.
        run_logged("handle a controller command", [&] { step_(std::move(command)); });
    }
}

ControllerPump::~ControllerPump()
{
    stop();
}

void ControllerPump::stop()
{
    // The queue is closed before the join because the reader may be waiting in receive(), and its
    // loop ends only when that returns nothing.
    if (queue_) {
        queue_->close();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

Windows::Windows(WindowsDeps deps) : deps_(std::move(deps)), timer_owner_(std::make_unique<QObject>())
{
    if (!deps_.views) {
        deps_.views = std::make_shared<ui::DisplayViews>();
    }
}

Windows::~Windows()
{
    stop();
}

std::int64_t Windows::now() const
{
    if (deps_.now) {
        return deps_.now();
    }
    // Whole seconds since the epoch, the unit an injected clock has to use as well.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::unique_ptr<Windows>> create_windows(ui::UiEngine& ui, WindowsDeps deps)
{
    if (!deps.handlers) {
        return Error{"no window handlers given"};
    }
    // On a module's error this object is destroyed with the windows made so far. The handlers hear
    // of the windows last, once all of them exist.
    std::unique_ptr<Windows> windows(new Windows(std::move(deps)));
    if (auto created = windows->create_modules(ui); !created) {
        return Error{created.error()};
    }
    windows->start_timers_and_controller();
    windows->deps_.handlers->windows_created(windows->set_);
    return windows;
}

Result<void> Windows::create_modules(ui::UiEngine& ui)
{
    // The context lives only for this call; a module may keep the objects it refers to, not the
    // context itself.
    WindowModuleContext context{ui, set_, *this, deps_.initial};
    for (const auto& module : deps_.modules) {
        if (auto created = module->create(context); !created) {
            return Error{fmt::format("the {} window: {}", module->name(), created.error())};
        }
    }
    return {};
}

ProgramWindow& Windows::add_window(std::string name, std::unique_ptr<ProgramWindow> window,
                                   std::optional<QSize> size, std::function<void()> before_showing)
{
    ProgramWindow* added = window.get();
    // The opener takes its own copy of the name, which is moved away below. The captured pointer
    // stays valid after the move into the set, since only the owning pointer moves, not the
    // window.
    set_opener(name, [this, added, name, size, before = std::move(before_showing)] {
        open_window(added, name, size, before, true);
    });
    set_.named.push_back({std::move(name), std::move(window)});
    return *added;
}

void Windows::set_opener(std::string name, std::function<void()> open)
{
    for (auto& [known, opener] : openers_) {
        if (known == name) {
            // Registering a known name again replaces its opener, so each name has one entry.
            opener = std::move(open);
            return;
        }
    }
    openers_.emplace_back(std::move(name), std::move(open));
}

void Windows::open(std::string_view name)
{
    for (const auto& [known, opener] : openers_) {
        if (known == name) {
            opener();
            return;
        }
    }
    spdlog::error("Error showing {} window: {}", name, "there is no such window");
}

void Windows::toggle(std::string_view name)
{
    // Only windows in `named` can be hidden here. For another registered name find gives null, and
    // toggle opens it each time.
    ProgramWindow* window = set_.find(name);
    if (window != nullptr && window->is_visible()) {
        window->close_requested().raise();
        window->hide();
        return;
    }
    open(name);
}

// Qt Quick's animations (colour fades, the On Air pulse) advance only when the display refresh ticks,
// instead of on a 16 ms timer of their own: every frame comes from a tick, so the windows never draw
// more often than the refresh rate. Thread-safe: no (UI thread).
class RefreshAnimationDriver final : public QAnimationDriver
{
  public:
    explicit RefreshAnimationDriver(QObject* parent) : QAnimationDriver(parent) { clock_.start(); }
    // Real time, not a count of steps: after a late tick an animation jumps to where it should be
    // instead of running slow.
    qint64 elapsed() const override { return clock_.elapsed(); }
    void step()
    {
        if (isRunning()) {
            advance();
        }
    }
    void install_once()
    {
        if (!installed_) {
            install();
            installed_ = true;
        }
    }
    void uninstall_once()
    {
        // stop() can run twice, at the end of the main loop and again from the destructor; the
        // flag makes the second call do nothing.
        if (installed_) {
            uninstall();
            installed_ = false;
        }
    }

  private:
    QElapsedTimer clock_;
    bool installed_ = false;
};

void Windows::start_timers_and_controller()
{
    refresh_timer_ = new QTimer(timer_owner_.get());
    refresh_timer_->setTimerType(Qt::PreciseTimer);
    refresh_timer_->setInterval(kUiRefreshInterval);
    QObject::connect(refresh_timer_, &QTimer::timeout, refresh_timer_, [this] { run_refresh_tick(); });
    refresh_timer_->start();
    animation_driver_ = new RefreshAnimationDriver(timer_owner_.get());
    // A starting animation wakes an idle refresh: it must not step at the slow rate.
    // (Queued: an animation may start inside a tick.)
    QObject::connect(animation_driver_, &QAnimationDriver::started, animation_driver_,
                     [this] { post_to_ui_loop(timer_owner_.get(), [this] { wake_refresh(); }); });
    animation_driver_->install_once();
    // A window that drew since the last tick draws again at the next one, also while the refresh idles.
    frame_pacer_ = new FramePacer(timer_owner_.get(), [this] { hurry_refresh(); });
    if (set_.main) {
        frame_pacer_->add(set_.main->host().window());
    }
    // The pacer learns of the windows once, here, so a window added to the set later is not paced.
    for (ProgramWindow* window : set_.all_but_main()) {
        frame_pacer_->add(window->window());
    }

    automatic_bind_ = automatic_bind_from(deps_.bind_env);
    // Started after the windows exist, because a command's step may act on them.
    controller_pump_ = std::make_unique<ControllerPump>(deps_.controller_queue, deps_.controller_step);

    track_log_timer_ = new QTimer(timer_owner_.get());
    track_log_timer_->setInterval(kTrackLogFlushInterval);
    QObject::connect(track_log_timer_, &QTimer::timeout, track_log_timer_,
                     [tick = deps_.track_log_tick] { run_logged("flush the track log", tick); });
    track_log_timer_->start();
}

void Windows::run_main_window(const std::function<void()>& run_loop)
{
    if (set_.main) {
        set_.main->show();
    }
    // The loop is a parameter, so another one can stand in for Qt's. stop() follows at once, while
    // the windows still exist.
    run_loop();
    if (set_.main) {
        set_.main->hide();
    }
    stop();
}

void Windows::run_event_loop()
{
    run_main_window([] { QGuiApplication::exec(); });
}

void Windows::run_refresh_tick()
{
    qCDebug(refresh_tick_log, "refresh tick");
    // Without a refresh function the tick only paces frames, and the timer never slows down.
    if (!deps_.ui_refresh_tick) {
        if (frame_pacer_ != nullptr) {
            frame_pacer_->tick();
        }
        return;
    }
    // Taken before any work, so that a change made while this tick runs shows up in the comparison
    // at the end.
    const std::uint64_t changes_before = deps_.display ? deps_.display->changes() : 0;
    // Starts true so that a refresh that throws counts as busy and does not let the timer go idle.
    bool busy = true;
    run_logged("refresh the display", [&] { busy = deps_.ui_refresh_tick(); });
    if (animation_driver_ != nullptr && animation_driver_->isRunning()) {
        animation_driver_->step();
        busy = true;
    }
    // Runs after the values and animations have moved, so the frames it releases show this tick's
    // state.
    if (frame_pacer_ != nullptr && frame_pacer_->tick()) {
        busy = true;
    }
    if (busy) {
        quiet_ticks_ = 0;
        if (refresh_idle_) {
            refresh_idle_ = false;
            refresh_timer_->setInterval(kUiRefreshInterval);
        }
        return;
    }
    // The order matters: a quiet tick is counted only while the timer is fast and there is a
    // display to wake it. One busy tick sets the count back to 0.
    if (refresh_idle_ || !deps_.display || ++quiet_ticks_ < kQuietTicksBeforeIdle) {
        return;
    }
    // Slow down, then look once more: a change made since this tick began wakes at once.
    deps_.display->sleep(
        [owner = timer_owner_.get(), this] { post_to_ui_loop(owner, [this] { wake_refresh(); }); });
    refresh_idle_ = true;
    refresh_timer_->setInterval(kIdleRefreshInterval);
    // A change made before sleep() had no waker to call, and without this check it would wait for
    // the next slow tick.
    if (deps_.display->changes() != changes_before) {
        wake_refresh();
    }
}

void Windows::wake_refresh()
{
    if (deps_.display) {
        deps_.display->wake();
    }
    quiet_ticks_ = 0;
    // Also covers a wake that was queued before stop() and arrives after it: the timer is
    // inactive, so no tick runs.
    if (!refresh_idle_ || refresh_timer_ == nullptr || !refresh_timer_->isActive()) {
        return;
    }
    // Cleared before the tick below, which would otherwise still see itself as idle. start() also
    // restarts the countdown, so the next tick comes a full fast interval after this one.
    refresh_idle_ = false;
    refresh_timer_->start(kUiRefreshInterval);
    run_refresh_tick();
}

// Like wake_refresh but without running a tick: the pacer calls this for a window that has just
// drawn, and the redraw belongs to the next tick.
void Windows::hurry_refresh()
{
    quiet_ticks_ = 0;
    if (!refresh_idle_ || refresh_timer_ == nullptr || !refresh_timer_->isActive()) {
        return;
    }
    if (deps_.display) {
        deps_.display->wake();
    }
    refresh_idle_ = false;
    refresh_timer_->start(kUiRefreshInterval);
}

void Windows::stop()
{
    if (deps_.display) {
        // No waker may reach the timers' owner after this.
        deps_.display->wake();
    }
    if (refresh_timer_ != nullptr) {
        refresh_timer_->stop();
    }
    if (frame_pacer_ != nullptr) {
        // Without ticks the windows draw when asked again; what waits asks now.
        frame_pacer_->tick();
        // Deleted here rather than left to its parent, and set to null so that a second stop() and
        // a late tick pass it by.
        delete frame_pacer_;
        frame_pacer_ = nullptr;
    }
    if (animation_driver_ != nullptr) {
        // Animations go back to Qt's own timer.
        animation_driver_->uninstall_once();
    }
    if (track_log_timer_ != nullptr) {
        track_log_timer_->stop();
    }
    if (controller_pump_) {
        // Joins the reader thread, so no new batch is posted after this returns.
        controller_pump_->stop();
    }
}

void Windows::open_window(ProgramWindow* window, std::string_view name, std::optional<QSize> size,
                          const std::function<void()>& before_showing, bool redraw)
{
    if (window == nullptr) {
        return;
    }
    // An open window is only brought to the front: its size stays as the user left it and
    // `before_showing` does not run.
    if (window->is_visible()) {
        window->raise_window();
        return;
    }
    if (before_showing) {
        before_showing();
    }
    if (size) {
        window->resize(size->width(), size->height());
    }
    window->show();
    // show() returns nothing to check, so visibility tells whether it worked. An empty name means
    // the Monitor, whose failure goes to stderr instead of the log.
    if (!window->is_visible()) {
        if (name.empty()) {
            std::fprintf(stderr, "Error showing monitor window: %s\n", "the window system did not show it");
        } else {
            spdlog::error("Error showing {} window: {}", name, "the window system did not show it");
        }
        return;
    }
    if (redraw) {
        window->request_redraw();
    }
    // A window shown while the refresh idles gets its values now, not at the next slow tick.
    wake_refresh();
}

void Windows::open_cue_editor()
{
    const int live_deck = deps_.live_deck ? deps_.live_deck() : 0;
    // With no live deck (0), a number out of range or no main window, the editor still opens, with
    // whatever it held before.
    if (live_deck >= 1 && live_deck <= kDeckWindowCount && set_.main) {
        set_.main->deck_actions().open_deck_in_cue_editor(live_deck);
    }
    open("cue editor");
}

void Windows::open_global_script_editor()
{
    // Goes straight to the handler with -1, since open_cue_script_editor would drop a negative id.
    deps_.handlers->show_script_editor(-1, QStringLiteral("Global Script"), QString(), 800, 600,
                                       QString::fromUtf8(kGlobalScriptTemplate));
}

} // namespace qm::windows
