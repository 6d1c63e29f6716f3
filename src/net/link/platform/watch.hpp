// A watched value: one owner publishes, each watcher marks what it has seen, waits for the next change
// and sees the owner go.
#pragma once

#include "net/link/platform/waiters.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace qm::link {

namespace detail {

template <typename T> struct WatchState
{
    explicit WatchState(T initial) : value(std::move(initial)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 0; // raised by every published change
    bool owner_gone = false;
    Waiters waiters;
};

} // namespace detail

template <typename T> class WatchReceiver;

// The owner's end; destroying it tells every watcher. Thread-safe: yes.
template <typename T> class WatchSender
{
  public:
    explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&&) = delete;
    WatchSender(const WatchSender&) = delete;
    WatchSender& operator=(const WatchSender&) = delete;
    ~WatchSender()
    {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->owner_gone = true;
        state_->waiters.wake_all();
    }

    // Publishes `value` as a change, also when it equals the current one.
    void send(T value)
    {
        send_if_modified([&value](T& current) {
            current = std::move(value);
            return true;
        });
    }

    // Lets `modify` edit the value in place; watchers hear of it only when it returns true.
    template <typename Modify> bool send_if_modified(Modify modify)
    {
        std::lock_guard lock(state_->mutex);
        if (!modify(state_->value)) {
            return false;
        }
        ++state_->version;
        state_->waiters.wake_all();
        return true;
    }

    T borrow() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A watcher that has seen the current value.
    WatchReceiver<T> subscribe() const;

  private:
    std::shared_ptr<detail::WatchState<T>> state_;
};

// A watcher. Copies watch on their own, each with what it has seen.
// Thread-safe: no; each copy belongs to one coroutine.
template <typename T> class WatchReceiver
{
  public:
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state))
    {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
    }

    // The current value, marked seen.
    T borrow_and_update()
    {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }

    T borrow() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A change has been published since the value was last marked seen.
    bool has_changed() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->version != seen_;
    }

    bool owner_gone() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->owner_gone;
    }

    // Waits for a change not yet seen and marks it seen: true; false once the owner has gone with no
    // change left unseen. Cancellable (throws operation_aborted).
    boost::asio::awaitable<bool> changed()
    {
        detail::Parking parking(state_->mutex, state_->waiters, co_await boost::asio::this_coro::executor);
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (state_->version != seen_) {
                    seen_ = state_->version;
                    co_return true;
                }
                if (state_->owner_gone) {
                    co_return false;
                }
                parking.park_locked();
            }
            co_await parking.wait();
        }
    }

  private:
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <typename T> WatchReceiver<T> WatchSender<T>::subscribe() const
{
    return WatchReceiver<T>(state_);
}

} // namespace qm::link
