// Date-time text of a received message: "%Y-%m-%d %H:%M:%S" in UTC.
#pragma once

#include <chrono>
#include <string>

namespace qm {

// Calendar date and time of day in UTC, no time zone applied, e.g. "2025-03-07 18:05:09".
// Thread-safe: yes.
std::string format_local_timestamp(std::chrono::sys_seconds time);

} // namespace qm
