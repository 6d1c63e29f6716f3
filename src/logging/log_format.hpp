// The log file's line layout: RFC 3339 UTC time, padded level, target, message.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "logging/log.hpp"

namespace qm::log {

// "2026-03-14T09:15:02.123456Z"
std::string format_rfc3339_micros(std::chrono::system_clock::time_point time);

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR"
std::string_view level_name(Level level);

// One whole line with its newline; never any colour codes, whatever NO_COLOR says.
std::string format_log_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                            std::string_view message);

// "quillmarsh.log.2026-03-14" for any time on that UTC day.
std::string log_file_name(std::chrono::system_clock::time_point time);

// The first UTC midnight after the given time.
std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point time);

} // namespace qm::log
