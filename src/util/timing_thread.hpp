// Scheduling of the threads whose wake-ups carry timing (the MIDI clock).
#pragma once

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

} // namespace qm
