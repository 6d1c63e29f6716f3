// The per-call-site log line limit.
#include "logging/rate_limit.hpp"

#include <fmt/format.h>

#include <utility>

namespace qm::log {

RateLimit::RateLimit(std::uint32_t burst, std::chrono::milliseconds window, Clock clock)
    : burst_(burst), window_(window), clock_(std::move(clock))
{
}

std::optional<std::uint64_t> RateLimit::admit()
{
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // A clock that went backwards starts a new window rather than silencing the site.
    if (!started_ || now < window_start_ || now - window_start_ >= window_) {
        started_ = true;
        window_start_ = now;
        written_ = 0;
    }
    if (written_ >= burst_) {
        ++unreported_;
        ++total_;
        return std::nullopt;
    }
    ++written_;
    return std::exchange(unreported_, 0);
}

std::uint64_t RateLimit::suppressed_total() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

std::string suppressed_note(std::uint64_t suppressed)
{
    if (suppressed == 0) {
        return {};
    }
    return fmt::format(" ({} similar lines suppressed)", suppressed);
}

} // namespace qm::log
