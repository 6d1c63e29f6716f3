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

    // Hands the command to the consumer. Never blocks and never fails for lack of room; gives the
    // command back when the consumer has gone. Thread-safe: yes.
    virtual std::optional<Command> post(Command command) = 0;
};

using NetCommandSender = CommandSender<NetCommand>;
using AppCommandSender = CommandSender<AppCommand>;
using MediatorSender = CommandSender<MediatorMessage>;

} // namespace qm
