// Periodic ticks on absolute deadlines: one that never bursts to catch up, one that fires every missed tick.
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

// Ticks at start, start + period, start + 2 * period, ... and never skips one: ticks that fell due while
// the task was held up are delivered one after another without waiting, until the schedule has caught up
// (the grid is kept). Thread-safe: no; one coroutine awaits it.
class CatchUpTicker
{
  public:
    // The first tick is due at once.
    CatchUpTicker(Clock& clock, Clock::duration period);

    boost::asio::awaitable<void> tick();

    Clock::time_point next_deadline() const { return next_; }

  private:
    Clock& clock_;
    Clock::duration period_;
    Clock::time_point next_;
};

} // namespace qm::io
