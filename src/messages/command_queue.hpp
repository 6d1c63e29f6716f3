// A bounded multi-producer queue with one consumer, closed when the consumer is done.
#pragma once

#include "messages/command_sender.hpp"
#include "messages/overflow_warning.hpp"
#include "messages/queue_policy.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qm {

template <typename Command> class CommandQueue final : public CommandSender<Command>
{
  public:
    explicit CommandQueue(QueueLimits limits = default_queue_limits<Command>())
        : limits_(limits), overflow_(std::string(QueuePolicy<Command>::name))
    {
    }

    // Appends in arrival order; gives the command back once the queue is closed, or when it is full
    // for the command's kind (QueuePolicy): the drop is then logged here, rate-limited, WARN for a
    // droppable command and ERROR for the operator's data. Only the post that finds the consumer
    // asleep wakes it: a burst costs one wake, not one per command.
    // Thread-safe: yes. Never waits for the consumer.
    std::optional<Command> post(Command command) override
    {
        bool wake = false;
        bool taken = false;
        std::size_t waiting = 0;
        QueueAdmission admission = QueueAdmission::droppable;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return command;
            }
            waiting = commands_.size();
            admission = QueuePolicy<Command>::admission(command);
            if (waiting < limits_.limit_for(admission)) {
                commands_.push_back(std::move(command));
                wake = std::exchange(consumer_waiting_, false);
                taken = true;
            } else {
                ++dropped_;
            }
        }
        if (!taken) {
            // Logged outside the queue's lock: the warning takes its own.
            overflow_.note(waiting, admission == QueueAdmission::essential ? OverflowWarning::Severity::error
                                                                           : OverflowWarning::Severity::warn);
            return command;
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

    // Commands waiting now. Thread-safe: yes.
    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return commands_.size();
    }

    // Commands refused because the queue was full, since it was made. Thread-safe: yes.
    std::size_t dropped() const
    {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

    QueueLimits limits() const { return limits_; }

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

    const QueueLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Command> commands_;
    std::size_t dropped_ = 0;
    bool consumer_waiting_ = false; // set while the consumer sleeps and no post has woken it yet
    bool closed_ = false;
    OverflowWarning overflow_;
};

} // namespace qm
