// The bounds on shutdown: each save gets a generous time, and once the saves are done the threads the
// release stops get a few seconds in all, their ends waited for side by side (those of the features' UI
// sides began at the event loop's end); a save or thread that does not end in time is left behind and the
// process exits without it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qm::app {

// How long the release (every thread and service stopping, one after another) may take in all, so
// that the exit stays under 3 s with a subsystem that never ends.
constexpr std::chrono::milliseconds kShutdownReleaseLimit{2500};
// How long one shutdown save may take: generous, since the project workbook's three sheets are one save
// and a workbook of a million cells takes some 20 s to read and write; a save that hangs ends here.
constexpr std::chrono::milliseconds kShutdownSaveLimit{30000};

// Watches the steps of the shutdown from a thread of its own. `on_overrun` runs on that thread with the
// name of the step under way once the limit is past: each step's own (the saves), or, with
// kAllSteps, the one limit of every step from the first (the release). The program's form logs it and
// ends the process. Thread-safe: `step` from one thread at a time; the destructor from the same thread.
class ShutdownWatchdog
{
  public:
    enum class Limit
    {
        kEachStep,
        kAllSteps,
    };

    ShutdownWatchdog(std::chrono::milliseconds limit, std::function<void(std::string_view step)> on_overrun,
                     Limit applies = Limit::kEachStep);
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // The step under way from now on: its own time starts (kAllSteps: the time started by the first
    // step runs on).
    void step(std::string_view name);
    // No step is under way: the watchdog waits without a deadline.
    void idle();

  private:
    void watch();

    const std::chrono::milliseconds limit_;
    const std::function<void(std::string_view)> on_overrun_;
    const Limit applies_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_;
    std::chrono::steady_clock::time_point deadline_{};
    bool timing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The program's overrun: an error line naming the step, the queued log lines written out, then the
// process ends at once with `status` (the saves are done by then; what is left is only threads).
std::function<void(std::string_view)> exit_on_shutdown_overrun(int status, std::chrono::milliseconds limit);

} // namespace qm::app
