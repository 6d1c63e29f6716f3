// Scheduling of the threads whose wake-ups carry timing (MIDI clock, the feed-to-timecode path).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qm {

// Low among real-time priorities: above every normally scheduled thread, below the kernel's interrupt
// threads (50) and audio servers.
inline constexpr int kTimingThreadPriority = 10;

// Gives the calling thread the real-time policy SCHED_FIFO at `priority`, so a wake-up runs at once
// instead of waiting out the time slice of whatever normal work holds the CPU, and the least timer
// slack, so the kernel does not defer its timed wakes to merge them with others. Where the system
// refuses the priority (no CAP_SYS_NICE and RLIMIT_RTPRIO below `priority`) the thread keeps normal
// scheduling and the system's reason is returned for the caller's one debug line.
// A thread started from this one inherits the policy. Thread-safe: yes (acts on the calling thread).
std::optional<std::string> enter_timing_scheduling(int priority = kTimingThreadPriority);

// Back to normal scheduling, for a thread started by a timing thread that needs none of its priority.
void leave_timing_scheduling();

// How long a timing thread may stay busy without once running out of work before it gives up its
// real-time priority: a flood of datagrams must not take a core from the windows for longer than a
// frame or so.
inline constexpr std::chrono::milliseconds kTimingBusyLimit{20};

// Keeps a timing thread that serves outside input from holding a core at real-time priority: a streak
// of work that lasts past the limit without the thread once finding nothing to do drops it to normal
// scheduling, and the next time it runs out of work it takes its priority back before it sleeps.
// Inactive (does nothing) when the thread never got the priority. Thread-safe: no (its own thread).
class TimingBusyGuard
{
  public:
    using Clock = std::chrono::steady_clock::time_point (*)();

    TimingBusyGuard(bool active, std::chrono::nanoseconds limit = kTimingBusyLimit,
                    Clock now = &std::chrono::steady_clock::now);

    // Nothing is left to do: the streak ends and a dropped priority comes back.
    void idle();
    // More work was waiting. True exactly when this call dropped the priority (for the caller's line).
    bool busy();
    bool dropped() const { return dropped_; }

  private:
    bool active_;
    std::chrono::nanoseconds limit_;
    Clock now_;
    std::chrono::steady_clock::time_point streak_start_;
    bool dropped_ = false;
};

} // namespace qm
