// A periodic tick on absolute deadlines that never bursts to catch up.
#pragma once

#include "io/clock.hpp"

#include <boost/asio/awaitable.hpp>

namespace qm::io {

// Ticks at start, start + period, start + 2 * period, ... so on-time ticks do not drift.
// A tick that comes late (the task was busy past its deadline) is delivered at once and
// the following one is due a full period after it: missed ticks are never fired in a row.
// Thread-safe: no; one coroutine awaits it.
class SteadyTicker
{
  public:
    // The first tick is due at once.
    SteadyTicker(Clock& clock, Clock::duration period);

    boost::asio::awaitable<void> tick();

    Clock::time_point next_deadline() const { return next_; }

  private:
    Clock& clock_;
    Clock::duration period_;
    Clock::duration late_tolerance_;
    Clock::time_point next_;
};

} // namespace qm::io
