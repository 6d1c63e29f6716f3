// The OSC 1.0 codec: OscPacket to datagram bytes and back, for the OSC input and every OSC output.
#pragma once

#include "messages/osc_packet.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qm::osc {

using Bytes = std::vector<std::uint8_t>;

// Encodes a message or a bundle (nested bundles included) with the type tags i, f, d and s.
// Fails when the address or a string argument holds a NUL byte, which the wire form cannot carry.
// Thread-safe: yes (pure).
Result<Bytes> encode_osc_packet(const OscPacket& packet);

// The same into `out` (cleared first), so a sender can reuse one buffer and its capacity.
// Thread-safe: yes (pure; `out` belongs to the caller).
Result<void> encode_osc_packet_into(const OscPacket& packet, Bytes& out);

// Decodes one datagram into a message or a bundle. What the program cannot use is left out
// rather than refused, so that a valid datagram from any peer never counts as malformed:
// - a bundle keeps its own messages, in order; bundles nested inside it are dropped with
//   everything in them (their sizes are still checked);
// - a message keeps its arguments up to the first one whose type is not i, f, d or s (S, a
//   symbol, reads as s); that one and those after it are left out, so every kept argument stays
//   at its position.
// Fails with a text naming the fault for anything that is not OSC 1.0: a short or misaligned
// datagram, an address without its leading '/', an unterminated string, a type tag string
// without its leading ',' (a message of an address alone is read as one without arguments, as
// OSC 1.0 asks of readers), an unknown type tag, an argument or bundle element running past the end, bytes
// left over after the last argument. Thread-safe: yes (pure).
Result<OscPacket> decode_osc_packet(std::span<const std::uint8_t> datagram);

} // namespace qm::osc
