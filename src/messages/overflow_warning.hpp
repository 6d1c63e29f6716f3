// The rate-limited warning of a queue or batch that dropped or merged items because it was full.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "logging/rate_limit.hpp"

namespace qm {

// Counts what one queue dropped and logs it: the first drop at once, then at most one line per
// `interval` carrying how many were dropped since the last line, so a flood of drops costs one line
// per interval, never one per item. Thread-safe: yes; call it after releasing the queue's own lock
// (it logs).
class OverflowWarning
{
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kInterval{10};

    enum class Severity
    {
        warn,
        error
    };

    // `queue` names the queue in the log ("the BRV event queue"); `clock` none: the steady clock.
    explicit OverflowWarning(std::string queue, Clock clock = {},
                             std::chrono::milliseconds interval = kInterval);

    // One item dropped (or merged: `what` says which) while `waiting` items were queued. Logs a WARN,
    // or an ERROR for an item that is the operator's data. True when a line was written now.
    bool note(std::size_t waiting, Severity severity = Severity::warn, std::string_view what = "dropped");

    // Items noted since the queue was made.
    std::uint64_t total() const;

  private:
    const std::string queue_;
    // One line per interval for each severity: errors are never held back by warnings.
    log::RateLimit warn_lines_;
    log::RateLimit error_lines_;
    std::atomic<std::uint64_t> total_{0};
};

} // namespace qm
