// A CommandSender for tests: records every post, and can play a consumer that has gone.
#pragma once

#include "messages/command_sender.hpp"
#include "messages/service_command.hpp"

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

// The `Alternative`s of a service's `Command` among `posted`, in order.
template <typename Command, typename Alternative>
std::vector<Alternative> posted_alternatives(const std::vector<NetCommand>& posted)
{
    std::vector<Alternative> found;
    for (const NetCommand& command : posted) {
        if (const auto* alternative = service_command_alternative<Command, Alternative>(command)) {
            found.push_back(*alternative);
        }
    }
    return found;
}

} // namespace qm::testing
