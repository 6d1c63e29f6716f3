// The waits the sharing tasks share: one that never ends, a source's wait that stops counting once the
// source has ended, and the fair pick of one ready source a pass.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>

namespace qm::sharing {

// A wait that completes only when cancelled (as the losing branch of a race).
inline boost::asio::awaitable<void> never_ends()
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// `operation` while `open`; a wait that never ends (until cancelled) once its source has ended.
template <typename T> boost::asio::awaitable<T> while_open(bool open, boost::asio::awaitable<T> operation)
{
    if (!open) {
        co_await never_ends();
    }
    co_return co_await std::move(operation);
}

// One ready source a pass out of a task's fixed set: the look starts at a random source each time, so
// that a source that is always ready (a flooding peer, a busy feed) never keeps the others waiting.
// Thread-safe: no.
class FairPick
{
  public:
    explicit FairPick(std::uint32_t seed) : order_(seed) {}

    // The first of the `count` sources, from a random start, for which `ready(source)` holds.
    template <typename Ready> std::optional<unsigned> next(unsigned count, const Ready& ready)
    {
        const unsigned first = static_cast<unsigned>(order_() % count);
        for (unsigned k = 0; k < count; ++k) {
            const unsigned source = (first + k) % count;
            if (ready(source)) {
                return source;
            }
        }
        return std::nullopt;
    }

  private:
    std::minstd_rand order_;
};

} // namespace qm::sharing
