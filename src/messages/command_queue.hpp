// An unbounded multi-producer queue with one consumer, closed when the consumer is done.
#pragma once

#include "messages/command_sender.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

template <typename Command> class CommandQueue final : public CommandSender<Command>
{
  public:
    // Appends in arrival order; gives the command back once the queue is closed. Only the post
    // that finds the consumer asleep wakes it: a burst costs one wake, not one per command.
    // Thread-safe: yes. Never waits for the consumer.
    std::optional<Command> post(Command command) override
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return command;
            }
            commands_.push_back(std::move(command));
            wake = std::exchange(consumer_waiting_, false);
        }
        if (wake) {
            ready_.notify_one();
        }
        return std::nullopt;
    }

    // The next command, waiting for one; none once the queue is closed and empty.
    // Thread-safe: yes (meant for the one consumer).
    std::optional<Command> receive()
    {
        std::unique_lock lock(mutex_);
        wait_locked(lock);
        return pop_locked();
    }

    // Moves everything queued, in arrival order, into the empty `batch`, waiting while nothing is
    // queued; false once the queue is closed and drained. One lock for the whole batch, and the
    // two deques trade storage, so a steady consumer allocates nothing.
    // Thread-safe: yes (meant for the one consumer).
    bool receive_all(std::deque<Command>& batch)
    {
        batch.clear();
        std::unique_lock lock(mutex_);
        wait_locked(lock);
        batch.swap(commands_);
        return !batch.empty();
    }

    // The next command if one is queued, without waiting. Thread-safe: yes.
    std::optional<Command> try_receive()
    {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    // Later posts fail; commands already queued can still be received. Thread-safe: yes.
    void close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool is_closed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    void wait_locked(std::unique_lock<std::mutex>& lock)
    {
        while (!closed_ && commands_.empty()) {
            consumer_waiting_ = true;
            ready_.wait(lock);
        }
        consumer_waiting_ = false;
    }

    std::optional<Command> pop_locked()
    {
        if (commands_.empty()) {
            return std::nullopt;
        }
        std::optional<Command> command(std::move(commands_.front()));
        commands_.pop_front();
        return command;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Command> commands_;
    bool consumer_waiting_ = false; // set while the consumer sleeps and no post has woken it yet
    bool closed_ = false;
};

} // namespace qm
