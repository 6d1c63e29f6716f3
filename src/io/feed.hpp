// A bounded many-producer, one-consumer feed into a network task that drops what does not fit.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::io {

// Producers on any thread never wait: a full feed drops the new item and counts it.
// The consumer is one coroutine on the feed's executor. Copies share one feed.
template <typename T> class BoundedFeed
{
  public:
    BoundedFeed(const boost::asio::any_io_executor& executor, std::size_t capacity)
        : state_(std::make_shared<State>(executor, capacity))
    {
    }

    // Thread-safe: yes. False when the item was dropped (feed full or closed).
    bool try_push(T item)
    {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed || state_->items.size() >= state_->capacity) {
                ++state_->dropped;
                return false;
            }
            state_->items.push_back(std::move(item));
            if (state_->items.size() > 1) {
                return true; // the consumer is not waiting: it only waits on an empty feed
            }
        }
        wake();
        return true;
    }

    // Thread-safe: yes. The consumer drains what is queued, then next() gives none.
    void close()
    {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) {
                return;
            }
            state_->closed = true;
        }
        wake();
    }

    // Thread-safe: no; the one consumer awaits it on the feed's executor.
    boost::asio::awaitable<std::optional<T>> next()
    {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->items.empty()) {
                    T item = std::move(state_->items.front());
                    state_->items.pop_front();
                    co_return std::optional<T>(std::move(item));
                }
                if (state_->closed) {
                    co_return std::nullopt;
                }
            }
            co_await state_->wakeup.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Thread-safe: yes.
    std::size_t dropped() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

    // Thread-safe: yes.
    std::size_t size() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

  private:
    using Wakeup = boost::asio::experimental::channel<void(boost::system::error_code)>;

    struct State
    {
        State(const boost::asio::any_io_executor& executor, std::size_t cap)
            : capacity(cap), wakeup(executor, 1)
        {
        }
        mutable std::mutex mutex;
        std::deque<T> items;
        std::size_t capacity;
        std::size_t dropped = 0;
        bool closed = false;
        Wakeup wakeup; // touched only on the executor; holds at most one pending wake
    };

    void wake()
    {
        boost::asio::post(state_->wakeup.get_executor(),
                          [state = state_] { state->wakeup.try_send(boost::system::error_code{}); });
    }

    std::shared_ptr<State> state_;
};

} // namespace qm::io
