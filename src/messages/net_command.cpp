// How the network manager's queue admits each command.
#include "messages/net_command.hpp"

#include <variant>

namespace qm {

QueueAdmission QueuePolicy<NetCommand>::admission(const NetCommand& command)
{
    if (const auto* to = std::get_if<net_command::ToService>(&command)) {
        return to->admission;
    }
    return QueueAdmission::always; // the shutdown
}

} // namespace qm
