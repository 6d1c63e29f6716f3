// Queues into coroutines on one executor: many senders, one receiver, unbounded or bounded; a send may
// wait for room.
#pragma once

#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::io {

// The message of stop and shutdown queues.
struct Unit
{
    bool operator==(const Unit&) const = default;
};

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// The error of a send whose receiver has gone.
inline constexpr const char* kChannelClosed = "channel closed";

namespace detail {

using Wakeup = boost::asio::experimental::channel<void(boost::system::error_code)>;

template <typename T> struct QueueState
{
    QueueState(boost::asio::any_io_executor ex, std::size_t cap) : executor(std::move(ex)), capacity(cap) {}

    // Under `mutex`. The wake is posted while the lock is held and only while the receiver lives,
    // so nothing is ever posted to an executor whose receiver (and runtime) has gone.
    void wake_locked(const std::shared_ptr<QueueState>& self)
    {
        if (!waiting || !receiver_alive) {
            return;
        }
        waiting = false;
        boost::asio::post(executor, [self] {
            Wakeup* target = nullptr;
            {
                std::lock_guard lock(self->mutex);
                target = self->wakeup;
            }
            if (target != nullptr) {
                target->try_send(boost::system::error_code{});
            }
        });
    }

    // Under `mutex`. Wakes every parked send, each of which looks again (an item left, or the
    // receiver went). Parked sends run on `executor` and unregister before their frame goes, so the
    // wake finds its target or nothing.
    void wake_senders_locked(const std::shared_ptr<QueueState>& self)
    {
        if (send_waiters.empty()) {
            return;
        }
        boost::asio::post(executor, [self] {
            std::lock_guard lock(self->mutex);
            for (auto& [id, target] : self->send_waiters) {
                target->try_send(boost::system::error_code{});
            }
        });
    }

    std::mutex mutex;
    std::deque<T> items;
    boost::asio::any_io_executor executor;
    std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_alive = true;
    bool waiting = false;     // the receiver is parked and needs a wake
    Wakeup* wakeup = nullptr; // the receiver's wake channel; used only on `executor`
    std::uint64_t next_send_waiter = 0;
    std::map<std::uint64_t, Wakeup*> send_waiters; // parked sends' wake channels, used only on `executor`
};

// A wait whose coroutine was cancelled ends with operation_aborted.
inline void throw_if_cancelled(const boost::asio::cancellation_state& cancel)
{
    if (cancel.cancelled() != boost::asio::cancellation_type::none) {
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
}

} // namespace detail

// A sending end. Copies count as senders: when the last one is destroyed the receiver drains what
// is queued and then sees the end. Thread-safe: yes (distinct copies may live on distinct threads).
template <typename T> class QueueSender
{
  public:
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state))
    {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    QueueSender(const QueueSender& other) : QueueSender(other.state_) {}
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    QueueSender& operator=(QueueSender other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueSender() { release(); }

    // Queues the item without waiting; gives it back when the queue is full or its receiver has gone.
    std::optional<T> try_send(T item) { return try_send_within(std::move(item), state_->capacity, nullptr); }

    // The same with a bound of the caller's (a queue whose kinds of item have bounds of their own):
    // refused once `limit` items wait. `waiting`, when given, gets how many waited, and is left alone
    // when the refusal was the receiver's end.
    std::optional<T> try_send_within(T item, std::size_t limit, std::size_t* waiting)
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            return std::optional<T>(std::move(item));
        }
        if (state_->items.size() >= limit) {
            if (waiting != nullptr) {
                *waiting = state_->items.size();
            }
            return std::optional<T>(std::move(item));
        }
        state_->items.push_back(std::move(item));
        state_->wake_locked(state_);
        return std::nullopt;
    }

    // Waits for room, then queues the item; fails with kChannelClosed when the receiver has gone or
    // goes while it waits (the item is dropped). A cancelled send queues nothing and throws
    // operation_aborted. Await it on the queue's executor.
    boost::asio::awaitable<qm::Result<void>> send(T item)
    {
        detail::Wakeup wake(state_->executor, 1);
        Parking parking{*state_, std::nullopt};
        for (;;) {
            detail::throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->receiver_alive) {
                    co_return qm::make_error(kChannelClosed);
                }
                if (state_->items.size() < state_->capacity) {
                    state_->items.push_back(std::move(item));
                    state_->wake_locked(state_);
                    co_return qm::Result<void>{};
                }
                parking.park_locked(wake);
            }
            co_await wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Completes once the receiver has gone (or was closed). Cancellable (throws operation_aborted). Await
    // it on the queue's executor.
    boost::asio::awaitable<void> closed()
    {
        detail::Wakeup wake(state_->executor, 1);
        Parking parking{*state_, std::nullopt};
        for (;;) {
            detail::throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->receiver_alive) {
                    co_return;
                }
                parking.park_locked(wake);
            }
            // Woken on every receive as well as on the receiver's end; looks again either way.
            co_await wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Whether both ends send into the same queue (copies of one sender do).
    bool same_queue(const QueueSender& other) const { return state_ == other.state_; }

    // True once the receiver has gone (or was closed): every later send fails.
    bool is_closed() const
    {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Later sends fail as if the receiver had gone; what is queued stays receivable.
    void close_receiving()
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->wake_senders_locked(state_);
    }

  private:
    // A parked send's (or close watch's) registration for the receiver's wakes, removed when it goes.
    struct Parking
    {
        detail::QueueState<T>& state;
        std::optional<std::uint64_t> id;
        // Under the state's mutex: registers `wake` for the receiver's wakes, once.
        void park_locked(detail::Wakeup& wake)
        {
            if (!id) {
                id = state.next_send_waiter++;
                state.send_waiters.emplace(*id, &wake);
            }
        }
        ~Parking()
        {
            if (id) {
                std::lock_guard lock(state.mutex);
                state.send_waiters.erase(*id);
            }
        }
    };

    void release()
    {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) {
            state_->wake_locked(state_);
        }
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

// The one receiving end; lives on the queue's executor. Destroying it makes later sends fail.
// Thread-safe: no; one coroutine on the queue's executor awaits it.
template <typename T> class QueueReceiver
{
  public:
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state)
        : state_(std::move(state)), wakeup_(std::make_unique<detail::Wakeup>(state_->executor, 1))
    {
        std::lock_guard lock(state_->mutex);
        state_->wakeup = wakeup_.get();
    }
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&& other) noexcept
    {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
            wakeup_ = std::move(other.wakeup_);
        }
        return *this;
    }
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    ~QueueReceiver() { detach(); }

    // The next item in arrival order, waiting for one; none once every sender has gone and the
    // queue is drained. A cancelled receive takes nothing and throws operation_aborted: raced
    // against another operation (`a || b`) it may be cancelled after its wake has come, and an item
    // taken then would be dropped with the losing result.
    boost::asio::awaitable<std::optional<T>> receive()
    {
        for (;;) {
            detail::throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->items.empty()) {
                    std::optional<T> item(std::move(state_->items.front()));
                    state_->items.pop_front();
                    state_->wake_senders_locked(state_);
                    co_return item;
                }
                if (state_->senders == 0) {
                    co_return std::nullopt;
                }
                state_->waiting = true;
            }
            co_await wakeup_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Completes once an item is queued or every sender has gone, taking nothing: a wait that may lose a
    // race (`a || b`) without losing an item. Cancellable (throws operation_aborted).
    boost::asio::awaitable<void> wait_ready()
    {
        for (;;) {
            detail::throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->items.empty() || state_->senders == 0) {
                    co_return;
                }
                state_->waiting = true;
            }
            co_await wakeup_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // The next item if one is queued, without waiting.
    std::optional<T> try_receive()
    {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(state_->items.front()));
        state_->items.pop_front();
        state_->wake_senders_locked(state_);
        return item;
    }

    std::size_t size() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    // True once every sender has gone and nothing is queued: receive() would give none at once.
    bool ended() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && state_->senders == 0;
    }

  private:
    void detach()
    {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->wakeup = nullptr;
        state_->items.clear();
        state_->wake_senders_locked(state_);
    }

    std::shared_ptr<detail::QueueState<T>> state_;
    std::unique_ptr<detail::Wakeup> wakeup_;
};

// A queue whose receiver is awaited on `executor`; `capacity` bounds what it holds.
template <typename T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue(const boost::asio::any_io_executor& executor,
                                                       std::size_t capacity = kUnbounded)
{
    auto state = std::make_shared<detail::QueueState<T>>(executor, capacity);
    QueueReceiver<T> receiver(state);
    return {QueueSender<T>(state), std::move(receiver)};
}

// Discards every queued item; returns how many there were.
template <typename T> std::size_t drain(QueueReceiver<T>& receiver)
{
    std::size_t count = 0;
    while (receiver.try_receive()) {
        ++count;
    }
    return count;
}

} // namespace qm::io
