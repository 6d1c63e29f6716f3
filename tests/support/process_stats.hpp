// What a test reads of a running process from /proc: its memory and the datagrams the kernel dropped
// for it.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qm::test {

// Resident size of a process in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid);

// Memory of a process that no other process shares (private clean and dirty pages) in KiB; 0 when it
// cannot be read.
long private_kib(pid_t pid);

// Datagrams the kernel dropped at the UDP sockets bound to `port` in this network namespace (their
// receive buffer was full), from /proc/net/udp; 0 when none is listed.
std::uint64_t udp_drops(std::uint16_t port);

} // namespace qm::test
