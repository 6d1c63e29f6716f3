// Monotonic time seam for network tasks: the real steady clock and a hand-driven clock for tests.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace qm::io {

class Clock
{
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Thread-safe: yes for SteadyClock; ManualClock is single-threaded.
    virtual time_point now() const = 0;

    // Completes once now() has reached `deadline`; cancellable like any Asio operation
    // (a cancelled sleep throws operation_aborted). Runs on the awaiting coroutine's executor.
    virtual boost::asio::awaitable<void> sleep_until(time_point deadline) = 0;

    boost::asio::awaitable<void> sleep_for(duration d) { return sleep_until(now() + d); }
};

// The process-wide steady clock, waited on with Asio timers.
class SteadyClock final : public Clock
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    boost::asio::awaitable<void> sleep_until(time_point deadline) override;
};

// A clock that moves only when the test says so, so timeouts are tested without sleeping.
// Thread-safe: no; use it from the io_context's thread.
class ManualClock final : public Clock
{
  public:
    explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1)) : now_(start) {}

    time_point now() const override { return now_; }
    boost::asio::awaitable<void> sleep_until(time_point deadline) override;

    // Moves time forward and wakes every sleeper whose deadline has passed; the woken
    // coroutines resume the next time the io_context runs.
    void advance(duration d);

    // Number of coroutines currently asleep on this clock.
    std::size_t sleepers() const { return sleepers_->size(); }

  private:
    struct Sleeper;
    time_point now_;
    // Shared with the sleepers, so a sleeper frame destroyed after the clock (an io_context that
    // outlives it) can still unregister safely.
    std::shared_ptr<std::vector<Sleeper*>> sleepers_ = std::make_shared<std::vector<Sleeper*>>();
};

} // namespace qm::io
