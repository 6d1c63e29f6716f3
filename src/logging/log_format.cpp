// The log file's line layout and file naming.
#include "logging/log_format.hpp"

#include <fmt/format.h>

namespace qm::log {

namespace {

using std::chrono::system_clock;

// Every time stamp and file name below is built from these UTC fields, so a line's date and the
// file name for the same moment agree. The local time zone plays no part.
struct UtcParts
{
    int year;
    unsigned month, day;
    long long seconds_of_day;
};

// Flooring instead of truncating keeps seconds_of_day within 0 to 86399 even for times before
// 1970. For 09:15:02 it is 33302, which the formatter splits as 33302 / 3600 = 9, 33302 / 60 % 60
// = 15 and 33302 % 60 = 2.
UtcParts utc_parts(system_clock::time_point time)
{
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time - day).count();
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()), seconds};
}

} // namespace

std::string format_rfc3339_micros(system_clock::time_point time)
{
    const auto parts = utc_parts(time);
    // Both sides are floored, so the difference stays within 0 to 999999 and fits the six digits.
    const auto micros =
        std::chrono::floor<std::chrono::microseconds>(time) - std::chrono::floor<std::chrono::seconds>(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", parts.year, parts.month, parts.day,
                       parts.seconds_of_day / 3600, parts.seconds_of_day / 60 % 60, parts.seconds_of_day % 60,
                       micros.count());
}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::trace:
        return "TRACE";
    case Level::debug:
        return "DEBUG";
    case Level::info:
        return "INFO";
    case Level::warn:
        return "WARN";
    case Level::error:
        return "ERROR";
    }
    return "ERROR";
}

std::string format_log_line(system_clock::time_point time, Level level, std::string_view target,
                            std::string_view message)
{
    // INFO and WARN get one leading space, which lines the targets up. Pipeline::submit relies on
    // the message being followed by exactly one character.
    return fmt::format("{} {:>5} {}: {}\n", format_rfc3339_micros(time), level_name(level), target, message);
}

std::string log_file_name(system_clock::time_point time)
{
    const auto parts = utc_parts(time);
    return fmt::format("quillmarsh.log.{:04}-{:02}-{:02}", parts.year, parts.month, parts.day);
}

system_clock::time_point next_utc_midnight(system_clock::time_point time)
{
    // A time exactly at midnight gives the following midnight, never itself.
    return std::chrono::floor<std::chrono::days>(time) + std::chrono::days{1};
}

} // namespace qm::log
