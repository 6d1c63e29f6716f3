// The E1.31 (sACN) data packet: building the 638-byte packet and parsing a received datagram (no sockets).
#pragma once

#include "util/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sacn {

inline constexpr std::uint16_t kSacnPort = 5568;
inline constexpr std::size_t kSacnPacketSize = 638;
inline constexpr std::size_t kSlotCount = 512;
inline constexpr std::size_t kSourceNameSize = 64;
inline constexpr std::uint8_t kDefaultPriority = 100;
inline constexpr std::uint8_t kOptionPreview = 0x80;
inline constexpr std::uint8_t kOptionStreamTerminated = 0x40;
inline constexpr std::uint16_t kLowestUniverse = 1;
inline constexpr std::uint16_t kHighestUniverse = 63999;

using Cid = std::array<std::uint8_t, 16>;
using Slots = std::array<std::uint8_t, kSlotCount>;
using SacnPacket = std::array<std::uint8_t, kSacnPacketSize>;

// The universe's multicast group 239.255.H.L, as a 32-bit number (first octet in the high byte).
constexpr std::uint32_t universe_group(std::uint16_t universe)
{
    return 0xefff0000U | universe;
}

// The 64-byte source name field: whole UTF-8 characters while the total stays within 63 bytes, the
// rest zero, so the field always ends with a zero byte.
std::array<std::uint8_t, kSourceNameSize> source_name_field(std::string_view name);

struct SacnHeader
{
    Cid cid{};
    std::string_view source_name;
    std::uint8_t priority = kDefaultPriority;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = 0;
};

// Builds a full data packet (start code 0 and all 512 slots) into `out`.
void build_sacn_packet(const SacnHeader& header, const Slots& slots, SacnPacket& out);

// One received data packet.
struct SacnData
{
    Cid cid{};
    std::string source_name; // up to the first zero byte
    std::uint8_t priority = 0;
    std::uint16_t sync_address = 0;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = 0;
    std::uint8_t start_code = 0;
    std::vector<std::uint8_t> slots; // the values after the start code, 0 to 512 of them

    bool preview() const { return (options & kOptionPreview) != 0; }
    bool terminated() const { return (options & kOptionStreamTerminated) != 0; }
};

// Parses a datagram as an E1.31 data packet; an error text for anything else (a malformed packet,
// a synchronization or discovery packet, lengths that disagree with the datagram).
Result<SacnData> parse_sacn_packet(std::span<const std::uint8_t> datagram);

} // namespace qm::sacn
