// The parked coroutines of one of Link's wait primitives: each waits on a wake channel of its own that
// the primitive signals under its mutex, from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace qm::link::detail {

using WakeChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The waiters of one primitive. Thread-safe: no; use it under the primitive's mutex.
class Waiters
{
  public:
    using Id = std::uint64_t;

    Id add(WakeChannel* channel)
    {
        const Id id = next_++;
        parked_.emplace(id, channel);
        return id;
    }
    void remove(Id id) { parked_.erase(id); }
    bool empty() const { return parked_.empty(); }

    // A wake that finds its waiter already woken is kept by its channel (capacity 1), never lost.
    void wake_all()
    {
        for (auto& [id, channel] : parked_) {
            channel->try_send(boost::system::error_code{});
        }
    }

    // Wakes the longest-parked waiter and takes it off the list; its id, or none when nobody waits.
    std::optional<Id> wake_first()
    {
        if (parked_.empty()) {
            return std::nullopt;
        }
        const auto first = parked_.begin();
        const Id id = first->first;
        first->second->try_send(boost::system::error_code{});
        parked_.erase(first);
        return id;
    }

  private:
    std::map<Id, WakeChannel*> parked_;
    Id next_ = 0;
};

// One coroutine's place on a primitive's list, taken off when the coroutine goes (a cancelled wait
// leaves nothing behind). Thread-safe: no; it lives in the waiting coroutine's frame.
class Parking
{
  public:
    Parking(std::mutex& mutex, Waiters& waiters, const boost::asio::any_io_executor& executor)
        : mutex_(mutex), waiters_(waiters), channel_(executor, 1)
    {
    }
    Parking(const Parking&) = delete;
    Parking& operator=(const Parking&) = delete;
    ~Parking()
    {
        std::lock_guard lock(mutex_);
        unpark_locked();
    }

    // Under the primitive's mutex: on the list from now on (a wake given from here on reaches it).
    void park_locked()
    {
        if (!id_) {
            id_ = waiters_.add(&channel_);
        }
    }
    void unpark_locked()
    {
        if (id_) {
            waiters_.remove(*id_);
            id_.reset();
        }
    }
    // Under the primitive's mutex: the list took it off when it woke it (`Waiters::wake_first`).
    void forget_locked() { id_.reset(); }
    std::optional<Waiters::Id> id() const { return id_; }

    // Waits for a wake; a cancelled wait throws operation_aborted. A wait woken in the same turn as it
    // lost a race (`a || b`) throws too, so that the caller takes nothing its loss would drop.
    boost::asio::awaitable<void> wait()
    {
        co_await channel_.async_receive(boost::asio::use_awaitable);
        const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
        if (state.cancelled() != boost::asio::cancellation_type::none) {
            throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
    }

  private:
    std::mutex& mutex_;
    Waiters& waiters_;
    WakeChannel channel_;
    std::optional<Waiters::Id> id_;
};

} // namespace qm::link::detail
