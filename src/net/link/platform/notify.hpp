// Link's two notifications: one that wakes every waiter at once, and one that wakes one waiter or keeps
// a single permit for the next.
#pragma once

#include "net/link/platform/waiters.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <mutex>
#include <set>

namespace qm::link {

// Wakes everyone waiting at the moment of the call; a call with nobody waiting is not kept. A waiter
// that notes `count()` before it checks its condition and then waits on that count misses no wake given
// in between. It must outlive its waiters.
// Thread-safe: yes (notify from any thread; waits run on a runtime's executor).
class Notify
{
  public:
    std::uint64_t count() const;
    void notify_waiters();
    // Completes once a notification came after `noted` was read (at once when one already has).
    // Cancellable (throws operation_aborted).
    boost::asio::awaitable<void> wait_since(std::uint64_t noted);
    // Waits for the next notification.
    boost::asio::awaitable<void> notified() { return wait_since(count()); }

  private:
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    detail::Waiters waiters_;
};

// Wakes one waiter; with nobody waiting it keeps one permit (further calls add nothing), which the next
// wait takes at once. A woken waiter that is cancelled before it resumes passes its wake on.
// It must outlive its waiters. Thread-safe: yes (waits run on a runtime's executor).
class PermitNotify
{
  public:
    void notify_one();
    // Cancellable (throws operation_aborted); takes no permit then.
    boost::asio::awaitable<void> notified();

  private:
    void notify_one_locked();

    std::mutex mutex_;
    bool permit_ = false;
    detail::Waiters waiters_;
    std::set<detail::Waiters::Id> granted_; // woken waiters that have not taken their wake yet
};

} // namespace qm::link
