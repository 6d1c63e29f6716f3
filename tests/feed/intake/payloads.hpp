// Builders of feed payloads and chunked transfers for the intake tests.
#pragma once

#include "feed/codec/brv_encode.hpp"
#include "feed/codec/brv_records.hpp"
#include "msgpack/writer.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// Builds the inputs of the intake tests, from single keys up to whole datagrams. Cues and beat
// grids are written field by field as MessagePack arrays, while waveforms and packets go through
// the feed's own encoders. A payload can then be cut into packets, and a packet wrapped as a
// datagram. Keys made from short text are padded with zero bytes and long text is cut to the key's
// size.
inline feed::TrackKey key_of(std::string_view text)
{
    feed::TrackKey key{};
    std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
    return key;
}

inline feed::Bytes bytes_of(std::string_view text)
{
    return feed::Bytes(text.begin(), text.end());
}

struct CueSpec
{
    float time;
    std::string name;
    bool hot;
};

// A BrvCuesPayload in its array form.
inline feed::Bytes cues_payload(const feed::TrackKey& hash, const std::vector<CueSpec>& cues)
{
    feed::Bytes out;
    // Each array header must announce exactly the elements written after it; here they are the
    // hash and the cue list.
    msgpack::write_array_header(out, 2);
    msgpack::write_bin(out, hash);
    msgpack::write_array_header(out, static_cast<std::uint32_t>(cues.size()));
    for (const auto& cue : cues) {
        msgpack::write_array_header(out, 3);
        msgpack::write_f32(out, cue.time);
        msgpack::write_str(out, cue.name);
        msgpack::write_bool(out, cue.hot);
    }
    return out;
}

// A BeatgridPayload in its array form, with `markers` markers at 120 BPM.
inline feed::Bytes beatgrid_payload(const feed::TrackKey& hash, std::uint32_t total, std::size_t markers)
{
    feed::Bytes out;
    msgpack::write_array_header(out, 3);
    msgpack::write_bin(out, hash);
    // Written as given and not derived from the markers, so a test can choose any total.
    msgpack::write_uint(out, total);
    msgpack::write_array_header(out, static_cast<std::uint32_t>(markers));
    for (std::size_t i = 0; i < markers; ++i) {
        msgpack::write_array_header(out, 4);
        msgpack::write_f32(out, 120.0f);
        msgpack::write_f32(out, static_cast<float>(i) * 8.0f);
        // True for the last marker alone: two markers give false, then true.
        msgpack::write_bool(out, i + 1 == markers);
        msgpack::write_uint(out, 16);
    }
    return out;
}

inline feed::Bytes waveform_payload(const feed::TrackKey& hash, const feed::Bytes& data, bool replace)
{
    // value() throws if encoding fails, which ends the test instead of letting it run on without a
    // payload.
    return feed::encode_waveform_data(feed::WaveformData{hash, data, replace}).value();
}

// The payload cut into `count` data packets (the last may be shorter), Orders from 0.
inline std::vector<feed::BrvDataPacket> chunk_transfer(std::string type, const feed::TrackKey& hash,
                                                       const feed::Bytes& payload, std::size_t count)
{
    std::vector<feed::BrvDataPacket> packets;
    // Rounds up so that `count` packets cover the whole payload: 10 bytes in 4 packets give a step
    // of 3 and sizes 3, 3, 3, 1. `count` must not be 0.
    const std::size_t step = (payload.size() + count - 1) / count;
    for (std::size_t i = 0; i < count; ++i) {
        feed::BrvDataPacket packet;
        packet.type = type;
        packet.hash = hash;
        packet.total = payload.size();
        packet.order = static_cast<std::uint32_t>(i);
        packet.total_packets = static_cast<std::uint32_t>(count);
        // Rounding up can use the bytes up early. With 5 bytes in 4 packets the step is 2 and the
        // last packet would begin at 6; clamped to 5, it is empty.
        const std::size_t begin = std::min(payload.size(), i * step);
        const std::size_t end = std::min(payload.size(), begin + step);
        packet.data.assign(payload.begin() + static_cast<std::ptrdiff_t>(begin),
                           payload.begin() + static_cast<std::ptrdiff_t>(end));
        packets.push_back(std::move(packet));
    }
    return packets;
}

// A kind 5 datagram carrying the packet.
inline feed::Bytes data_datagram(const feed::BrvDataPacket& packet)
{
    feed::Bytes out{5};
    const auto body = feed::encode_brv_data_packet(packet).value();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace qm::test
