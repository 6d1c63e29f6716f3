// Encoders of the records the program writes into the feed, and the map-entry writers they share.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace qm::feed {

// Each encoder returns a new buffer holding exactly one MessagePack value; the only failure is a
// buffer that cannot grow, and then no bytes are returned.
// Thread-safe: yes (pure functions).
Result<Bytes> encode_brv_data_packet(const BrvDataPacket& packet);
Result<Bytes> encode_waveform_data(const WaveformData& waveform);
Result<Bytes> encode_leader_packet(const BrvLeaderPayload& leader);
Result<Bytes> encode_chat_plaintext(const ChatPlaintext& chat);
Result<Bytes> encode_command_packet(const BrvCommandPacket& command);

// Map-entry writers: each appends the key as a str, then the value.
void write_data_entry(Bytes& out, std::span<const std::uint8_t> data);       // "Data", bin
void write_fps_entry(Bytes& out, float fps);                                 // "fps", float 32
void write_u8_entry(Bytes& out, std::string_view key, std::uint8_t value);   // shortest unsigned
void write_u32_entry(Bytes& out, std::string_view key, std::uint32_t value); // shortest unsigned

// Runs `fill` on a fresh buffer (room for `reserve` bytes) and returns it, or the encode error
// when the buffer cannot grow.
template <class Fill> Result<Bytes> encode_with(std::size_t reserve, Fill&& fill)
{
    try {
        Bytes out;
        out.reserve(reserve);
        fill(out);
        return out;
    } catch (const std::bad_alloc&) {
        // Short enough to be stored without allocating, since memory has just run out.
        return make_error("out of memory");
    }
}

} // namespace qm::feed
