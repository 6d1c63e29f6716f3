// The updater's helper process: its own application object on the software renderer, the update window,
// the check and install threads, the handlers of the window's buttons (the dialogue's state machine) and
// the way out that leaves no temporary file behind.
#pragma once

#include <QImage>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "logging/clock.hpp"
#include "logging/environment.hpp"
#include "updater/appcast.hpp"
#include "updater/http_agent.hpp"
#include "updater/install.hpp"
#include "updater/relaunch.hpp"
#include "updater/ui/queued_window_posts.hpp"
#include "updater/ui/updater_window.hpp"
#include "updater/updater.hpp"
#include "util/result.hpp"

namespace qm::updater::ui {

// How long the way out waits for the install thread to remove what it was writing.
inline constexpr std::chrono::milliseconds kInstallCleanupLimit{2000};

// What the helper takes from the world; the defaults are the process's own.
struct HelperSeams
{
    const Environment* env = &process_environment(); // the state folder, the proxies, APPDIR
    const WallClock* clock = &system_wall_clock();   // last_check
    const MonotonicClock* progress_clock = &steady_monotonic_clock();
    std::ostream* err = &std::cerr;
    int shutdown_fd = STDOUT_FILENO; // where "orvelcast:shutdown" goes
    HttpAgentOptions agent{};
    // The environment the programs it starts are given before cleaning; the process's at the time.
    std::function<std::vector<std::string>()> child_environment = current_environment;
};

// The icon's path: the configured one, else $APPDIR/.DirIcon when APPDIR is set and not empty.
std::optional<std::string> helper_icon_path(const HelperConfig& config, const Environment& env);

// The icon file as 8-bit RGBA, or the reader's error.
Result<QImage> load_helper_icon(const std::string& path);

// One worker thread whose end can be waited for with a bound.
class HelperThread
{
  public:
    explicit HelperThread(std::function<void()> body);
    // Joins a finished thread; one still running is left to the process's end.
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // True when the body ended within `limit`.
    bool wait_for(std::chrono::milliseconds limit);

  private:
    struct Done
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<Done> done_ = std::make_shared<Done>();
    std::thread thread_;
};

// The dialogue on one window: made on the UI thread; its handlers run there. Thread-safe: no.
class HelperDialogue
{
  public:
    HelperDialogue(UpdaterWindow& window, const HelperRun& run, HelperSeams seams = {});
    ~HelperDialogue();
    HelperDialogue(const HelperDialogue&) = delete;
    HelperDialogue& operator=(const HelperDialogue&) = delete;

    // The window's properties, its icon and the handlers; in interactive mode page 0, shown. False when
    // the window could not be shown ("orvelcast: couldn't show the update window: {}" on the error stream).
    bool open();
    // Starts the check thread.
    void start_check();
    // The way out after the event loop: the cancel flag set, and the install thread given `limit` to
    // remove its temporary or unrecorded staged file.
    void finish(std::chrono::milliseconds limit = kInstallCleanupLimit);

    // For tests: waits up to `limit` for the check and install threads to end; true when both have.
    bool wait_for_threads(std::chrono::milliseconds limit);

    // The handlers of the window's callbacks.
    void cancel_update();
    void save_skipped_version();
    void open_download_page_and_quit();
    void start_update();
    void schedule_relaunch();
    void close_requested();

    const std::optional<std::string>& install_target() const { return install_target_; }
    const std::shared_ptr<UpdateSession>& session() const { return session_; }
    bool cancel_requested() const { return cancel_requested_->load(); }

  private:
    void quit();
    void open_page(const AppcastItem& offer);
    std::vector<std::string> child_environment() const;

    UpdaterWindow& window_;
    HelperRun run_;
    HelperSeams seams_;
    std::shared_ptr<const HelperConfig> config_;
    std::optional<std::string> install_target_;
    std::shared_ptr<UpdateSession> session_ = std::make_shared<UpdateSession>();
    std::shared_ptr<std::atomic<bool>> cancel_requested_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<QueuedWindowPosts> posts_;
    std::unique_ptr<HelperThread> check_thread_;
    std::unique_ptr<HelperThread> install_thread_;
    bool finished_ = false;
};

// The dialogue on `window` under the running application object: open, check, the event loop, the way
// out; the exit status (1 when the window cannot be shown or the loop fails).
int run_helper_dialogue(UpdaterWindow& window, const HelperRun& run, const HelperSeams& seams = {});

// The helper process's run: its own application object on the software renderer, the update window over
// its QML and the dialogue; ends the process with the status once its streams are flushed, so no
// worker thread outlives a return (1 when the window cannot be made).
[[noreturn]] void run_updater_helper_process(const HelperRun& run, const HelperSeams& seams = {});

} // namespace qm::updater::ui
