// Art-Net packet layouts: ArtTimeCode and ArtDmx out, and reading one channel of a received ArtDmx.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace qm::artnet {

inline constexpr std::uint16_t kArtnetPort = 6454;
inline constexpr std::size_t kArtTimeCodeSize = 19;
inline constexpr std::size_t kArtDmxSize = 530;
inline constexpr std::size_t kDmxSlots = 512;

using ArtTimeCodePacket = std::array<std::uint8_t, kArtTimeCodeSize>;
using ArtDmxPacket = std::array<std::uint8_t, kArtDmxSize>;

// The ArtTimeCode type byte: exactly 24 gives 0, 25 gives 1, 29.97 gives 2, any other rate 3.
// 29.97 keeps type 2 although the program counts it non-drop: consoles key on this value.
std::uint8_t arttimecode_type(double fps);

// The 19-byte ArtTimeCode packet (protocol 14). Thread-safe: yes (pure).
ArtTimeCodePacket build_arttimecode_packet(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                           std::uint8_t frames, double fps);

// The 530-byte ArtDmx packet of one universe (low byte SubUni, next 7 bits Net), sequence 0,
// length 512, every slot 0 but `channel` (0-based), which holds `value`; a channel of 512 or
// more leaves every slot at 0. Thread-safe: yes (pure).
ArtDmxPacket build_artdmx_packet(std::uint16_t universe, std::uint16_t channel, std::uint8_t value);

// The value of DMX slot `channel` (0-based) in a received datagram, when it is an ArtDmx of
// the watched subnet (high nibble of SubUni) and universe (low nibble) that carries that slot;
// none otherwise. The Net byte and the protocol version are not looked at. Thread-safe: yes.
std::optional<std::uint8_t> artdmx_channel_value(std::span<const std::uint8_t> datagram, std::uint16_t subnet,
                                                 std::uint16_t universe, std::uint16_t channel);

} // namespace qm::artnet
