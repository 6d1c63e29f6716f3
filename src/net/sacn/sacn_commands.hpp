// The sACN services' own commands: the sender's (SacnCommand, which the sender task applies), the
// control listener's start and stop, their admission and the posters that send them, and the services'
// names.
#pragma once

#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::sacn {

// An IPv4 address as a 32-bit number, first octet in the high byte.
using Ipv4Number = std::uint32_t;

namespace sacn_command {

// Writes the values into the universe's slots from the start channel on (channels count from 1).
struct SetValues
{
    std::vector<std::uint8_t> values;
    std::uint16_t universe = 0;
    std::uint16_t start_channel = 1;
    bool operator==(const SetValues&) const = default;
};

// Sends the universe to this unicast address from now on; none returns it to its multicast group.
struct SetDestination
{
    std::uint16_t universe = 0;
    std::optional<Ipv4Number> destination;
    bool operator==(const SetDestination&) const = default;
};

// Terminates the universe's stream and forgets the universe.
struct StopUniverse
{
    std::uint16_t universe = 0;
    bool operator==(const StopUniverse&) const = default;
};

// The local interface outgoing multicast uses; none lets the system choose.
struct SetInterface
{
    std::optional<Ipv4Number> interface_address;
    bool operator==(const SetInterface&) const = default;
};

} // namespace sacn_command

using SacnCommand = std::variant<sacn_command::SetValues, sacn_command::SetDestination,
                                 sacn_command::StopUniverse, sacn_command::SetInterface>;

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
