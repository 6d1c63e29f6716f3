// Decoders of the BRV feed records: each takes a span starting with the record's MessagePack value.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <span>

namespace qm::feed {

// Each decoder yields the whole record or an error; bytes after the record's value are ignored.
// Thread-safe: yes (pure functions of their input).
Result<BrvControlPacket> decode_brv_control_packet(std::span<const std::uint8_t> body);
Result<BrvTimePacket> decode_brv_time_packet(std::span<const std::uint8_t> body);
Result<BrvMetadataPacket> decode_brv_metadata_packet(std::span<const std::uint8_t> body);
Result<BrvDeckEventPacket> decode_brv_deck_event_packet(std::span<const std::uint8_t> body);
Result<BrvDataPacket> decode_brv_data_packet(std::span<const std::uint8_t> body);
Result<WaveformData> decode_waveform_data(std::span<const std::uint8_t> blob);
Result<BeatgridPayload> decode_beatgrid_payload(std::span<const std::uint8_t> blob);
Result<BrvCuesPayload> decode_brv_cues_payload(std::span<const std::uint8_t> blob);
Result<ChatPlaintext> decode_chat_plaintext(std::span<const std::uint8_t> plaintext);

} // namespace qm::feed
