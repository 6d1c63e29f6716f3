// An OSC packet as plain data: a message (address and typed arguments) or a bundle of packets.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qm {

// int32 (i), float32 (f), float64 (d) or string (s).
using OscArgument = std::variant<std::int32_t, float, double, std::string>;

struct OscMessage
{
    std::string address;
    std::vector<OscArgument> arguments;

    bool operator==(const OscMessage&) const = default;
};

struct OscPacket;

struct OscBundle
{
    std::uint64_t time_tag = 1; // 1 = immediately
    std::vector<OscPacket> elements;

    bool operator==(const OscBundle&) const;
};

struct OscPacket
{
    std::variant<OscMessage, OscBundle> content;

    bool operator==(const OscPacket&) const = default;
};

inline bool OscBundle::operator==(const OscBundle& other) const
{
    return time_tag == other.time_tag && elements == other.elements;
}

} // namespace qm
