// The rate-limited overflow line of a bounded queue.
#include "messages/overflow_warning.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace qm {

OverflowWarning::OverflowWarning(std::string queue, Clock clock, std::chrono::milliseconds interval)
    : queue_(std::move(queue)), clock_(std::move(clock)), interval_(interval)
{
}

std::chrono::steady_clock::time_point OverflowWarning::now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool OverflowWarning::note(std::size_t waiting, Severity severity, std::string_view what)
{
    const auto at = now();
    std::uint64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        ++total_;
        const bool error = severity == Severity::error;
        std::uint64_t& unreported = error ? unreported_error_ : unreported_warn_;
        bool& logged = error ? logged_error_ : logged_warn_;
        auto& last = error ? last_error_ : last_warn_;
        ++unreported;
        // A clock that went backwards restarts the interval rather than silencing the queue.
        if (logged && at >= last && at - last < interval_) {
            return false;
        }
        logged = true;
        last = at;
        count = std::exchange(unreported, 0);
    }
    if (severity == Severity::error) {
        spdlog::error("Failed to queue the operator's data: {} is full ({} waiting); {} {} since the last "
                      "report",
                      queue_, waiting, what, count);
    } else {
        spdlog::warn("{} is full ({} waiting): {} {} since the last report", queue_, waiting, what, count);
    }
    return true;
}

std::uint64_t OverflowWarning::total() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace qm
