// How long a program's GUI thread takes to answer: the window manager's ping (_NET_WM_PING), sent to
// one of its top-level windows on the test's own X server every period, each answer timed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm::test {

// Thread-safe: yes.
class GuiPinger
{
  public:
    // Connects to $DISPLAY and waits (at most `limit`) for a mapped top-level window of process `pid`
    // that takes pings; none: nothing.
    static std::unique_ptr<GuiPinger> attach(pid_t pid, std::chrono::milliseconds limit);
    ~GuiPinger();
    GuiPinger(const GuiPinger&) = delete;
    GuiPinger& operator=(const GuiPinger&) = delete;

    // Pings every `period` from a thread of its own until `stop`. A ping still unanswered when the next
    // one is due is not sent again: while it waits, each period it spans counts as one more sample of
    // the time left, so a frozen second weighs as what pings every period would have seen; one still
    // waiting at `stop` counts with the time it has waited.
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(100));
    void stop();
    // The answer times so far, and forgets them.
    std::vector<std::chrono::milliseconds> take_samples();

  private:
    struct Connection;
    GuiPinger(std::unique_ptr<Connection> connection);
    void run(std::chrono::milliseconds period);

    std::unique_ptr<Connection> connection_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> samples_;
};

// The value at `fraction` (0.99 for p99) of the sorted samples; zero for none.
std::chrono::milliseconds percentile(std::vector<std::chrono::milliseconds> samples, double fraction);

} // namespace qm::test
