// The sending end of a thread's command queue, as every poster sees it.
#pragma once

#include "messages/app_command.hpp"
#include "messages/mediator_message.hpp"
#include "messages/net_command.hpp"

#include <optional>

namespace qm {

template <typename Command> class CommandSender
{
  public:
    virtual ~CommandSender() = default;

    // Hands the command to the consumer. Never blocks; gives the command back when the consumer has
    // gone, or when the queue is full for the command's kind (QueuePolicy): the queue logs such a
    // drop itself, rate-limited, so a caller need not. Thread-safe: yes.
    virtual std::optional<Command> post(Command command) = 0;
};

using NetCommandSender = CommandSender<NetCommand>;
using AppCommandSender = CommandSender<AppCommand>;
using MediatorSender = CommandSender<MediatorMessage>;

} // namespace qm
