// The TCNet master service's own commands, its name and the poster that sends them.
#pragma once

#include "messages/service_command.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::tcnet {

inline constexpr std::string_view kService = "TCNet master";

// Starts the master on the interface of this address (stopping a running one first).
struct StartTcnet
{
    std::string bind_address;
    bool operator==(const StartTcnet&) const = default;
};

struct StopTcnet
{
    bool operator==(const StopTcnet&) const = default;
};

using TcnetCommand = std::variant<StartTcnet, StopTcnet>;

// A stop always goes into the manager's queue; a start waits like any setting.
inline QueueAdmission admission(const TcnetCommand& c)
{
    return std::holds_alternative<StopTcnet>(c) ? QueueAdmission::always : QueueAdmission::essential;
}

inline std::shared_ptr<ServiceCommandPoster<TcnetCommand>>
make_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ServiceCommandPoster<TcnetCommand>>(std::move(network), std::string(kService),
                                                                &admission);
}

} // namespace qm::tcnet
