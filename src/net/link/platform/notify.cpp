// Link's notifications.
#include "net/link/platform/notify.hpp"

#include <boost/asio/this_coro.hpp>

namespace asio = boost::asio;

namespace qm::link {

std::uint64_t Notify::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

void Notify::notify_waiters()
{
    std::lock_guard lock(mutex_);
    ++count_;
    waiters_.wake_all();
}

asio::awaitable<void> Notify::wait_since(std::uint64_t noted)
{
    detail::Parking parking(mutex_, waiters_, co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (count_ != noted) {
                co_return;
            }
            parking.park_locked();
        }
        co_await parking.wait();
    }
}

void PermitNotify::notify_one()
{
    std::lock_guard lock(mutex_);
    notify_one_locked();
}

void PermitNotify::notify_one_locked()
{
    if (const auto woken = waiters_.wake_first()) {
        granted_.insert(*woken);
    } else {
        permit_ = true;
    }
}

asio::awaitable<void> PermitNotify::notified()
{
    // Taken off the list by the wake or, cancelled, by the parking; a wake granted but not taken is
    // passed on then.
    struct Pass
    {
        PermitNotify& notify;
        std::optional<detail::Waiters::Id> waiter_id;
        bool taken = false;
        ~Pass()
        {
            if (taken || !waiter_id) {
                return;
            }
            std::lock_guard lock(notify.mutex_);
            if (notify.granted_.erase(*waiter_id) > 0) {
                notify.notify_one_locked();
            }
        }
    };
    detail::Parking parking(mutex_, waiters_, co_await asio::this_coro::executor);
    Pass pass{*this, std::nullopt};
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (pass.waiter_id && granted_.erase(*pass.waiter_id) > 0) {
                pass.taken = true;
                co_return;
            }
            if (permit_ && !pass.waiter_id) {
                permit_ = false;
                pass.taken = true;
                co_return;
            }
            if (!pass.waiter_id) {
                parking.park_locked();
                pass.waiter_id = parking.id();
            }
        }
        co_await parking.wait();
    }
}

} // namespace qm::link
