// Periodic ticks on absolute deadlines, without and with catching up.
#include "io/ticker.hpp"

#include <algorithm>

namespace qm::io {

namespace {
// Scheduling jitter below this is not lateness; otherwise every tick would drift by it.
constexpr Clock::duration kMaxLateTolerance = std::chrono::milliseconds(5);
} // namespace

SteadyTicker::SteadyTicker(Clock& clock, Clock::duration period)
    : clock_(clock), period_(period), late_tolerance_(std::min(kMaxLateTolerance, period / 4)),
      next_(clock.now())
{
}

boost::asio::awaitable<void> SteadyTicker::tick()
{
    co_await clock_.sleep_until(next_);
    const auto now = clock_.now();
    next_ = (now - next_ > late_tolerance_) ? now + period_ : next_ + period_;
}

CatchUpTicker::CatchUpTicker(Clock& clock, Clock::duration period)
    : clock_(clock), period_(period), next_(clock.now())
{
}

boost::asio::awaitable<void> CatchUpTicker::tick()
{
    if (clock_.now() < next_) {
        co_await clock_.sleep_until(next_);
    }
    next_ += period_;
}

} // namespace qm::io
