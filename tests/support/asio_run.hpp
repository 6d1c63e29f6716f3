// Driving a test's own io_context: until a condition holds, until nothing is ready, and yielding.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace qm::test {

// Runs the io_context until `done` holds. Timers are never waited for (tests use a manual
// clock); the real-time bound only covers loopback I/O.
template <typename Pred>
bool run_until(boost::asio::io_context& io, Pred done,
               std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (io.stopped()) {
            io.restart();
        }
        if (io.poll() == 0) {
            io.run_one_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

// Runs every handler that is ready now or becomes ready from them.
inline void settle(boost::asio::io_context& io)
{
    for (int round = 0; round < 50; ++round) {
        if (io.stopped()) {
            io.restart();
        }
        if (io.poll() == 0) {
            return;
        }
    }
}

// Lets other coroutines run `n` times before going on.
inline boost::asio::awaitable<void> yield_times(int n)
{
    auto executor = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < n; ++i) {
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
    }
}

} // namespace qm::test
