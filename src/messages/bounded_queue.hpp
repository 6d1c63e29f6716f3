// A bounded many-producer, one-consumer queue on a ring allocated once, closed at shutdown.
#pragma once

#include "messages/overflow_warning.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// Senders either drop on a full queue or wait a bounded time for room; the consumer waits with a
// deadline. No send or receive allocates (a drop's log line aside). A try-send that finds the queue
// full is logged here, rate-limited (OverflowWarning); a timed send that gives up is the caller's to
// log. Thread-safe: yes.
template <typename T> class BoundedQueue
{
  public:
    explicit BoundedQueue(std::size_t capacity, std::string name = "A bounded queue")
        : ring_(capacity), overflow_(std::move(name))
    {
    }

    // False when the queue is full or closed; the item is dropped.
    bool try_send(T item)
    {
        std::size_t waiting = 0;
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            waiting = size_;
            if (size_ < ring_.size()) {
                push_locked(std::move(item));
                taken = true;
            }
        }
        if (!taken) {
            overflow_.note(waiting);
            return false;
        }
        readable_.notify_one();
        return true;
    }

    // All the items back to back, or none of them when the queue lacks room for all (or is closed).
    bool try_send_all(std::span<const T> items)
    {
        std::size_t waiting = 0;
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            waiting = size_;
            if (ring_.size() - size_ >= items.size()) {
                for (const T& item : items) {
                    push_locked(item);
                }
                taken = true;
            }
        }
        if (!taken) {
            overflow_.note(waiting);
            return false;
        }
        readable_.notify_one();
        return true;
    }

    // Items a try-send dropped for lack of room. Thread-safe: yes.
    std::uint64_t dropped() const { return overflow_.total(); }

    // Waits up to `timeout` for room; false when it found none or the queue closed.
    template <typename Rep, typename Period> bool send_for(T item, std::chrono::duration<Rep, Period> timeout)
    {
        {
            std::unique_lock lock(mutex_);
            if (!writable_.wait_for(lock, timeout, [this] { return closed_ || size_ < ring_.size(); }) ||
                closed_) {
                return false;
            }
            push_locked(std::move(item));
        }
        readable_.notify_one();
        return true;
    }

    std::optional<T> try_receive()
    {
        std::optional<T> item;
        {
            std::lock_guard lock(mutex_);
            item = pop_locked();
        }
        if (item) {
            writable_.notify_one();
        }
        return item;
    }

    // The next item, waiting until `deadline` at most; none on time-out or once closed and drained
    // (tell them apart with `is_closed`).
    template <typename Clock, typename Duration>
    std::optional<T> receive_until(std::chrono::time_point<Clock, Duration> deadline)
    {
        std::optional<T> item;
        {
            std::unique_lock lock(mutex_);
            readable_.wait_until(lock, deadline, [this] { return closed_ || size_ > 0 || woken_; });
            woken_ = false;
            item = pop_locked();
        }
        if (item) {
            writable_.notify_one();
        }
        return item;
    }

    // Ends the consumer's wait (the one under way, or its next) without an item: it has something
    // else to look at, such as another queue. Thread-safe: yes.
    void wake()
    {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        readable_.notify_one();
    }

    // Later sends fail; what is queued can still be received.
    void close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        readable_.notify_all();
        writable_.notify_all();
    }

    bool is_closed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    bool is_closed_and_empty() const
    {
        std::lock_guard lock(mutex_);
        return closed_ && size_ == 0;
    }

  private:
    void push_locked(T item)
    {
        ring_[(head_ + size_) % ring_.size()] = std::move(item);
        ++size_;
    }
    std::optional<T> pop_locked()
    {
        if (size_ == 0) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(ring_[head_]));
        head_ = (head_ + 1) % ring_.size();
        --size_;
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable readable_;
    std::condition_variable writable_;
    std::vector<T> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool closed_ = false;
    bool woken_ = false; // set by wake() until the consumer's wait sees it
    OverflowWarning overflow_;
};

} // namespace qm
