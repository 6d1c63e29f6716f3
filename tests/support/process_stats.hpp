// What a test reads of a running process from /proc: its memory, its threads and the datagrams the
// kernel dropped for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace qm::test {

// Resident size of a process in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid);

// Memory of a process that no other process shares (private clean and dirty pages) in KiB; 0 when it
// cannot be read.
long private_kib(pid_t pid);

// Private written pages (Private_Dirty: anonymous memory and written private mappings) and anonymous
// memory of a process in KiB; 0 when it cannot be read.
long private_dirty_kib(pid_t pid);
long anonymous_kib(pid_t pid);

// CPU time (user and system) a process used so far, exited threads included; 0 when it cannot be read.
double process_cpu_seconds(pid_t pid);

// One thread of a process as /proc shows it now.
struct ThreadSample
{
    std::string name;           // its comm: the name it set, else the process's
    double cpu_seconds = 0.0;   // user and system time so far
    std::uint64_t switches = 0; // voluntary and involuntary context switches so far
    // Voluntary context switches so far: one per wait the thread woke from. A busy machine's preemptions
    // (involuntary switches) are not wake-ups of the thread's own.
    std::uint64_t wakeups = 0;
};

// Every thread of `pid` by thread id; empty when they cannot be read.
std::map<pid_t, ThreadSample> sample_threads(pid_t pid);

// The id of this process's thread named `name`; 0 when there is none.
pid_t thread_named(const std::string& name);

// Whether this system grants this process the real-time policy at `priority` (CAP_SYS_NICE in the
// initial user namespace, or RLIMIT_RTPRIO), asked on a throwaway thread.
bool real_time_allowed(int priority = 10);

// Datagrams the kernel dropped at the UDP sockets bound to `port` in this network namespace (their
// receive buffer was full), from /proc/net/udp; 0 when none is listed.
std::uint64_t udp_drops(std::uint16_t port);

} // namespace qm::test
