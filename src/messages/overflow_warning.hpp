// The rate-limited warning of a queue or batch that dropped or merged items because it was full.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qm {

// Counts what one queue dropped and logs it: the first drop at once, then at most one line per
// `interval` carrying how many were dropped since the last line, so a flood of drops costs one line
// per interval, never one per item. Thread-safe: yes; call it after releasing the queue's own lock
// (it takes its own and logs).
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
    std::chrono::steady_clock::time_point now() const;

    const std::string queue_;
    const Clock clock_;
    const std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::uint64_t total_ = 0;
    std::uint64_t unreported_warn_ = 0;
    std::uint64_t unreported_error_ = 0;
    bool logged_warn_ = false;
    bool logged_error_ = false;
    std::chrono::steady_clock::time_point last_warn_{};
    std::chrono::steady_clock::time_point last_error_{};
};

} // namespace qm
