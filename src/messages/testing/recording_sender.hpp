// A CommandSender for tests: records every post, and can play a consumer that has gone.
#pragma once

#include "messages/command_sender.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qm::testing {

template <typename Command> class RecordingSender final : public CommandSender<Command>
{
  public:
    // Thread-safe: yes.
    std::optional<Command> post(Command command) override
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            ++refused_;
            return command;
        }
        posted_.push_back(std::move(command));
        return std::nullopt;
    }

    // From now on every post is refused, as after the consumer has ended.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    // A copy of everything posted so far, in order.
    std::vector<Command> posted() const
    {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    // Everything posted so far, emptying the record.
    std::vector<Command> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(posted_, {});
    }

    std::size_t refused_count() const
    {
        std::lock_guard lock(mutex_);
        return refused_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Command> posted_;
    std::size_t refused_ = 0;
    bool closed_ = false;
};

using RecordingNetSender = RecordingSender<NetCommand>;
using RecordingAppSender = RecordingSender<AppCommand>;
using RecordingMediatorSender = RecordingSender<MediatorMessage>;

} // namespace qm::testing
