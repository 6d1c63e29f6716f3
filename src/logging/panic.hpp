// Panics: the panic hook chain, the panic report in logs/panic.log and on standard error, fatal exceptions
// and signals.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "logging/clock.hpp"

namespace qm {

// The status a panic ends the process with.
inline constexpr int kPanicExitStatus = 101;

// Location texts of panics that have no source location of their own.
inline constexpr std::string_view kTerminateLocation = "<uncaught exception>";
inline constexpr std::string_view kSignalLocation = "<fatal signal>";

struct PanicInfo
{
    std::string location; // "file:line:column", or one of the fixed texts above
    std::string message;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the current panic hook. Thread-safe: yes.
void set_panic_hook(PanicHook hook);
// Returns the current hook and puts the default hook in its place. Thread-safe: yes.
PanicHook take_panic_hook();
// Prints "thread '<name>' panicked at <location>:\n<message>\n" to standard error.
void default_panic_hook(const PanicInfo& info);

// Runs the panic hook and ends the process with kPanicExitStatus. Thread-safe: yes.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());
[[noreturn]] void panic_at(std::string location, std::string message);
// Runs the panic hook for a fatal error that ends only the calling thread, which the caller then ends;
// the process goes on. Thread-safe: yes.
void report_thread_panic(std::string_view message,
                         std::source_location where = std::source_location::current());

// "SystemTime { tv_sec: S, tv_nsec: N }"
std::string format_panic_time(std::chrono::system_clock::time_point time);
// "\n=== panic @ {time} ===\npanicked at {location}:\n{message}\nbacktrace:\n{backtrace}\n"
std::string format_panic_report(std::chrono::system_clock::time_point time, const PanicInfo& info,
                                std::string_view backtrace);

// Captures this thread's backtrace, appends the report to `panic_log` (created with 0666 less the umask;
// failures ignored) in one write, and writes it to standard error.
void write_panic_report(const PanicInfo& info, const std::filesystem::path& panic_log,
                        const WallClock& clock);

// Puts write_panic_report in front of the current hook (the crash-report client's, when it runs), and routes
// uncaught exceptions (std::terminate) and fatal signals (SEGV, BUS, ILL, FPE, ABRT) through the same hook.
// `clock` must outlive the process's use of the hook.
void install_panic_hook(std::filesystem::path panic_log, const WallClock& clock = system_wall_clock());

} // namespace qm
