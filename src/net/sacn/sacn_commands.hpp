// The sACN services' own commands: the control listener's start and stop, the sender's admission and
// the posters that send them, and the services' names.
#pragma once

#include "messages/sacn_command.hpp"
#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::sacn {

inline constexpr std::string_view kSenderService = "sACN sender";
inline constexpr std::string_view kControlListenerService = "sACN control listener";

// Listens for the channel on the universe; an empty address is every interface.
struct StartSacnListener
{
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    std::string address;
    bool operator==(const StartSacnListener&) const = default;
};

struct StopSacnListener
{
    bool operator==(const StopSacnListener&) const = default;
};

// The control listener's own command (the listener slot's start or stop).
using SacnListenerCommand = std::variant<StartSacnListener, StopSacnListener>;

// Channel values stream (the next write replaces them); a destination, an interface or a universe's end
// is a setting.
inline QueueAdmission sender_admission(const SacnCommand& c)
{
    return std::holds_alternative<sacn_command::SetValues>(c) ? QueueAdmission::droppable
                                                              : QueueAdmission::essential;
}

// A stop always goes into the manager's queue; a start waits like any setting.
inline QueueAdmission listener_admission(const SacnListenerCommand& c)
{
    return std::holds_alternative<StopSacnListener>(c) ? QueueAdmission::always : QueueAdmission::essential;
}

inline std::shared_ptr<ServiceCommandPoster<SacnCommand>>
make_sender_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ServiceCommandPoster<SacnCommand>>(
        std::move(network), std::string(kSenderService), &sender_admission);
}

inline std::shared_ptr<ServiceCommandPoster<SacnListenerCommand>>
make_listener_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ServiceCommandPoster<SacnListenerCommand>>(
        std::move(network), std::string(kControlListenerService), &listener_admission);
}

} // namespace qm::sacn
