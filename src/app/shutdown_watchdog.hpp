// The bounds on shutdown: each save gets a generous time, and once the saves are done each thread the
// release stops gets a few seconds; a save or thread that does not end in time is left behind and the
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

// How long one step of the release (a thread or a service stopping) may take.
constexpr std::chrono::milliseconds kShutdownStepLimit{3000};
// How long one shutdown save may take: generous, since the project workbook's three sheets are one save
// and a workbook of a million cells takes some 20 s to read and write; a save that hangs ends here.
constexpr std::chrono::milliseconds kShutdownSaveLimit{30000};

// Watches the steps of the release from a thread of its own. `on_overrun` runs on that thread with the
// name of a step that lasted longer than `step_limit`; the program's form logs it and ends the
// process. Thread-safe: `step` from one thread at a time; the destructor from the same thread.
class ShutdownWatchdog
{
  public:
    ShutdownWatchdog(std::chrono::milliseconds step_limit,
                     std::function<void(std::string_view step)> on_overrun);
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // The step under way from now on: its own time starts.
    void step(std::string_view name);
    // No step is under way: the watchdog waits without a deadline.
    void idle();

  private:
    void watch();

    const std::chrono::milliseconds step_limit_;
    const std::function<void(std::string_view)> on_overrun_;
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
std::function<void(std::string_view)> exit_on_shutdown_overrun(int status,
                                                               std::chrono::milliseconds step_limit);

} // namespace qm::app
