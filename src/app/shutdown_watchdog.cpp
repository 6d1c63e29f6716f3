// The shutdown's step watchdog.
#include "app/shutdown_watchdog.hpp"

#include <cstdlib>

#include "logging/log.hpp"
#include "logging/pipeline.hpp"

namespace qm::app {

// Times shutdown steps on its own thread: step() names the work and may arm a deadline, idle()
// disarms it, and watch() calls on_overrun_ once it passes. mutex_ guards the state they share.
// The destructor joins the thread, so it waits for a callback still running.
ShutdownWatchdog::ShutdownWatchdog(std::chrono::milliseconds limit,
                                   std::function<void(std::string_view step)> on_overrun, Limit applies)
    : limit_(limit), on_overrun_(std::move(on_overrun)), applies_(applies)
{
    thread_ = std::thread([this] { watch(); });
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void ShutdownWatchdog::step(std::string_view name)
{
    {
        std::lock_guard lock(mutex_);
        step_.assign(name);
        // With a 2000 ms limit and steps at 0 and 1500 ms, kEachStep moves the deadline to 3500;
        // otherwise it stays at 2000.
        if (applies_ == Limit::kEachStep || !started_) {
            deadline_ = std::chrono::steady_clock::now() + limit_;
            timing_ = true;
            started_ = true;
        }
    }
    changed_.notify_one();
}

void ShutdownWatchdog::idle()
{
    {
        std::lock_guard lock(mutex_);
        timing_ = false;
    }
    changed_.notify_one();
}

void ShutdownWatchdog::watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!timing_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = deadline_;
        // step() may have moved deadline_ before the wait retook the lock, so a timeout alone
        // proves no overrun.
        if (changed_.wait_until(lock, deadline) == std::cv_status::no_timeout ||
            std::chrono::steady_clock::now() < deadline_ || !timing_ || stopping_) {
            continue;
        }
        // The step overran: reported once; the step that replaces it starts its own time.
        timing_ = false;
        // Copied, since step() may reassign step_ while the callback runs unlocked.
        const std::string step = step_;
        lock.unlock();
        on_overrun_(step);
        lock.lock();
    }
}

std::function<void(std::string_view)> exit_on_shutdown_overrun(int status, std::chrono::milliseconds limit)
{
    return [status, limit](std::string_view step) {
        log::logger()->error("Shutdown: {} did not end within {} ms; exiting without it", step,
                             limit.count());
        // _Exit runs no destructors or atexit handlers, so the log is flushed first.
        log::flush_logging_for_exit(std::chrono::seconds(1));
        std::_Exit(status);
    };
}

} // namespace qm::app
