// The rate-limited overflow line of a bounded queue.
#include "messages/overflow_warning.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace qm {

// The clock is copied for warn_lines_ and moved into error_lines_; this holds because the header
// declares warn_lines_ first, and members initialise in declaration order.
OverflowWarning::OverflowWarning(std::string queue, Clock clock, std::chrono::milliseconds interval)
    : queue_(std::move(queue)), warn_lines_(1, interval, clock), error_lines_(1, interval, std::move(clock))
{
}

bool OverflowWarning::note(std::size_t waiting, Severity severity, std::string_view what)
{
    // Counted before the limiter decides, so total() includes items that get no line.
    total_.fetch_add(1, std::memory_order_relaxed);
    // Each severity counts its own held-back items: after four held-back warnings the next warning
    // line says 5, whatever errors came between.
    const auto suppressed = (severity == Severity::error ? error_lines_ : warn_lines_).admit();
    if (!suppressed) {
        return false;
    }
    // This item and those held back since the last line.
    const std::uint64_t count = *suppressed + 1;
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
    // Relaxed order suffices: the counter stands alone and publishes no other data.
    return total_.load(std::memory_order_relaxed);
}

} // namespace qm
