// SacnCommand: a command to the sACN sender task.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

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

} // namespace qm
