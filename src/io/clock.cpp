// Steady and manual clocks for network tasks.
#include "io/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace asio = boost::asio;

namespace qm::io {

asio::awaitable<void> SteadyClock::sleep_until(time_point deadline)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
}

struct ManualClock::Sleeper
{
    time_point deadline;
    asio::steady_timer* timer;
};

asio::awaitable<void> ManualClock::sleep_until(time_point deadline)
{
    auto executor = co_await asio::this_coro::executor;
    // This copy keeps the list alive for as long as the coroutine frame exists.
    const auto registry = sleepers_;
    // A deadline already reached finishes without suspending.
    while (now_ < deadline) {
        // The timer never expires on its own; advance() cancels it to wake this sleeper.
        asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
        Sleeper sleeper{deadline, &timer};
        registry->push_back(&sleeper);
        // Declared last, so it is destroyed first: on break, throw or frame destruction the entry
        // leaves the list before the timer and sleeper it points to die.
        struct Unregister
        {
            std::shared_ptr<std::vector<Sleeper*>> list;
            Sleeper* entry;
            ~Unregister() { std::erase(*list, entry); }
        } unregister{registry, &sleeper};
        // A wake by advance() also arrives as an aborted wait, so the error is taken as a value
        // and the checks below tell the two apart.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        // Tested before cancellation, so a sleep whose deadline has passed completes normally even
        // if it was cancelled too.
        if (now_ >= deadline) {
            break;
        }
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
    }
}

void ManualClock::advance(duration d)
{
    now_ += d;
    // cancel() only queues the waiting handlers, so no sleeper unregisters while this loop walks
    // the list.
    for (Sleeper* sleeper : *sleepers_) {
        if (sleeper->deadline <= now_) {
            sleeper->timer->cancel();
        }
    }
}

} // namespace qm::io
