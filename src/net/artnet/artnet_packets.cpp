// Art-Net packet building and ArtDmx channel reading.
#include "net/artnet/artnet_packets.hpp"

#include <algorithm>
#include <cstring>

namespace qm::artnet {

namespace {

// Writes ArtTimeCode and ArtDmx packets into fixed-size arrays and reads one DMX slot back out of
// a received datagram. Both builders start from a zeroed array, let put_header() fill the first 12
// bytes, then set their own fields by offset. The reader checks the same ID and opcode before it
// trusts any later byte. Nothing is kept between calls.
constexpr char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
constexpr std::uint16_t kOpTimeCode = 0x9700;
constexpr std::uint16_t kOpDmx = 0x5000;
constexpr std::uint8_t kProtocolVersion = 14;
constexpr std::size_t kDmxHeaderSize = 18;

// ID, OpCode (little-endian) and protocol version: the first 12 bytes of every packet.
template <std::size_t N> void put_header(std::array<std::uint8_t, N>& packet, std::uint16_t opcode)
{
    std::memcpy(packet.data(), kId, sizeof kId);
    packet[8] = static_cast<std::uint8_t>(opcode & 0xff);
    packet[9] = static_cast<std::uint8_t>(opcode >> 8);
    packet[10] = 0;
    packet[11] = kProtocolVersion;
}

} // namespace

std::uint8_t arttimecode_type(double fps)
{
    // The comparisons are exact: 30000.0 / 1001, about 29.97003, gives 3 rather than 2.
    if (fps == 24.0) {
        return 0;
    }
    if (fps == 25.0) {
        return 1;
    }
    if (fps == 29.97) {
        return 2;
    }
    return 3;
}

ArtTimeCodePacket build_arttimecode_packet(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                           std::uint8_t frames, double fps)
{
    ArtTimeCodePacket packet{};
    put_header(packet, kOpTimeCode);
    packet[14] = frames;
    packet[15] = seconds;
    packet[16] = minutes;
    packet[17] = hours;
    packet[18] = arttimecode_type(fps);
    return packet;
}

ArtDmxPacket build_artdmx_packet(std::uint16_t universe, std::uint16_t channel, std::uint8_t value)
{
    ArtDmxPacket packet{};
    put_header(packet, kOpDmx);
    packet[12] = 0; // sequence: off
    packet[13] = 0; // physical
    packet[14] = static_cast<std::uint8_t>(universe & 0xff);
    // Universe 0x0123 gives 0x23 in byte 14 and 0x01 here; the mask drops bit 15.
    packet[15] = static_cast<std::uint8_t>((universe >> 8) & 0x7f);
    // High byte first, unlike the opcode: 512 goes out as 2, 0.
    packet[16] = static_cast<std::uint8_t>(kDmxSlots >> 8);
    packet[17] = static_cast<std::uint8_t>(kDmxSlots & 0xff);
    // Keeps the write inside the array: slot 511 lands on byte 529, the last one.
    if (channel < kDmxSlots) {
        packet[kDmxHeaderSize + channel] = value;
    }
    return packet;
}

std::optional<std::uint8_t> artdmx_channel_value(std::span<const std::uint8_t> datagram, std::uint16_t subnet,
                                                 std::uint16_t universe, std::uint16_t channel)
{
    // The size test must come first, as it covers the reads up to byte 17.
    if (datagram.size() < kDmxHeaderSize || std::memcmp(datagram.data(), kId, sizeof kId) != 0 ||
        (datagram[8] | (datagram[9] << 8)) != kOpDmx) {
        return std::nullopt;
    }
    const std::uint8_t subuni = datagram[14];
    // Only the low byte of each setting counts, so a subnet or universe above 15 never matches.
    if ((subuni >> 4) != (subnet & 0xff) || (subuni & 0x0f) != (universe & 0xff)) {
        return std::nullopt;
    }
    const std::size_t length = (std::size_t{datagram[16]} << 8) | datagram[17];
    // The sender's length may exceed what arrived: 20 bytes claiming 512 slots carry 2, so only
    // channels 0 and 1 have a value.
    const std::size_t carried = std::min(datagram.size() - kDmxHeaderSize, length);
    if (channel >= carried) {
        return std::nullopt;
    }
    return datagram[kDmxHeaderSize + channel];
}

} // namespace qm::artnet
