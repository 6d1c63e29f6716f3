// .rwf and .bg bytes for the waveform tests and benchmarks.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "msgpack/writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qm::waveform::test {

inline void put_i32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A .rwf file: the header, `peaks` as given (or `length` x `channels` pairs of (-k, k) with k the
// frame number mod 128 when empty), and then `tail` (a colour block or anything else).
inline std::vector<std::uint8_t> rwf(std::int32_t channels, std::int32_t length,
                                     std::vector<std::int8_t> peaks = {},
                                     const std::vector<std::uint8_t>& tail = {},
                                     std::int32_t sample_rate = 44100, std::int32_t samples_per_pixel = 441)
{
    std::vector<std::uint8_t> out;
    put_i32(out, 1);
    put_i32(out, channels);
    put_i32(out, sample_rate);
    put_i32(out, samples_per_pixel);
    put_i32(out, 0);
    put_i32(out, length);
    if (peaks.empty() && length > 0 && channels > 0) {
        for (std::int32_t i = 0; i < length; ++i) {
            for (std::int32_t c = 0; c < channels; ++c) {
                peaks.push_back(static_cast<std::int8_t>(-(i % 128)));
                peaks.push_back(static_cast<std::int8_t>(i % 128));
            }
        }
    }
    for (auto p : peaks) {
        out.push_back(static_cast<std::uint8_t>(p));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// "CLRS", the count, then `present` triples (frame i: (i, 2i, 3i) mod 256).
inline std::vector<std::uint8_t> colour_block(std::int32_t count, std::int32_t present)
{
    std::vector<std::uint8_t> out{'C', 'L', 'R', 'S'};
    put_i32(out, count);
    for (std::int32_t i = 0; i < present; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(2 * i));
        out.push_back(static_cast<std::uint8_t>(3 * i));
    }
    return out;
}

inline feed::BeatgridMarker marker(float bpm, float position, std::uint32_t beats_to_next,
                                   bool terminal = false)
{
    feed::BeatgridMarker m;
    m.bpm = bpm;
    m.position = position;
    m.beats_to_next = beats_to_next;
    m.terminal = terminal;
    return m;
}

// A BeatgridPayload as the feed sends it: a map with the 32-byte key and the markers as maps.
inline std::vector<std::uint8_t> beatgrid_bytes(const std::vector<feed::BeatgridMarker>& markers)
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> out;
    mp::write_map_header(out, 3);
    mp::write_str(out, "Hash");
    mp::write_bin(out, std::vector<std::uint8_t>(32, '0'));
    mp::write_str(out, "Total");
    mp::write_uint(out, markers.size());
    mp::write_str(out, "Markers");
    mp::write_array_header(out, static_cast<std::uint32_t>(markers.size()));
    for (const auto& m : markers) {
        mp::write_map_header(out, 4);
        mp::write_str(out, "Bpm");
        mp::write_f32(out, m.bpm);
        mp::write_str(out, "Position");
        mp::write_f32(out, m.position);
        mp::write_str(out, "Terminal");
        mp::write_bool(out, m.terminal);
        mp::write_str(out, "BeatsToNext");
        mp::write_uint(out, m.beats_to_next);
    }
    return out;
}

} // namespace qm::waveform::test
