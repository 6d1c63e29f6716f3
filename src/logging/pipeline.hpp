// Installing the process-wide log pipeline: level filter, bounded queue, writer thread, daily file,
// crash-report layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "logging/clock.hpp"
#include "logging/crash_filter.hpp"
#include "logging/line_queue.hpp"
#include "logging/rolling_file.hpp"
#include "util/result.hpp"

namespace qm::log {

struct LoggingOptions
{
    // The `logs` folder; created again when missing.
    std::filesystem::path log_dir;
    // Stamps records and names the files; must outlive the guard.
    const WallClock* clock = &system_wall_clock();
    // Where the crash-report layer sends records; null means the process-bound crash-report client.
    std::shared_ptr<crash::CrashReportSink> crash_sink;
    // Replaces the daily file (tests); null means the daily file in log_dir.
    std::unique_ptr<LineOutput> output;
    std::size_t queue_capacity = kLogQueueCapacity;
};

class Pipeline;

// Holds the installed pipeline. Destroying it writes out the queued lines, stops the writer thread and
// uninstalls the pipeline; records logged afterwards are lost. Thread-safe: flush and dropped_lines yes.
class LogGuard
{
  public:
    explicit LogGuard(std::shared_ptr<Pipeline> pipeline);
    LogGuard(LogGuard&&) noexcept = default;
    LogGuard& operator=(LogGuard&&) noexcept;
    ~LogGuard();

    // Waits until every line logged before the call is written. False on timeout.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Lines dropped because the queue was full.
    std::uint64_t dropped_lines() const;

  private:
    void reset();
    std::shared_ptr<Pipeline> pipeline_;
};

// Errors: "initializing rolling file appender failed: <reason>" when the file cannot be opened,
// "failed to set global default subscriber" when a pipeline is already installed.
Result<LogGuard> install_logging(LoggingOptions options);

// Start-up's form: installs logging with the daily file in `log_dir` and panics on failure.
LogGuard init_logging(const std::filesystem::path& log_dir);

// Used by the panic path before the process ends: writes out queued lines, waiting at most `timeout`.
// Does nothing when called on the writer thread or without a pipeline.
void flush_logging_for_exit(std::chrono::milliseconds timeout);

} // namespace qm::log
