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
    // Appends in arrival order; gives the command back once the queue is closed.
    // Thread-safe: yes. Never waits for the consumer.
    std::optional<Command> post(Command command) override
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return command;
            }
            commands_.push_back(std::move(command));
        }
        ready_.notify_one();
        return std::nullopt;
    }

    // The next command, waiting for one; none once the queue is closed and empty.
    // Thread-safe: yes (meant for the one consumer).
    std::optional<Command> receive()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !commands_.empty(); });
        return pop_locked();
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
    bool closed_ = false;
};

} // namespace qm
