// MessagePack writer: appends values in their shortest forms to a byte buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qm::msgpack {

// Each call appends one value (or one header) to `out`; growing `out` may throw std::bad_alloc,
// which the record encoders turn into their error.
void write_map_header(std::vector<std::uint8_t>& out, std::uint32_t entries); // fixmap, map 16, map 32
void write_array_header(std::vector<std::uint8_t>& out,
                        std::uint32_t elements);                       // fixarray, array 16, array 32
void write_str(std::vector<std::uint8_t>& out, std::string_view text); // fixstr, str 8, 16, 32
void write_bin(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes); // bin 8, 16, 32
void write_uint(std::vector<std::uint8_t>& out, std::uint64_t value);                // shortest unsigned form
void write_f64(std::vector<std::uint8_t>& out, double value);                        // always float 64
void write_f32(std::vector<std::uint8_t>& out, float value);                         // always float 32
void write_bool(std::vector<std::uint8_t>& out, bool value);

} // namespace qm::msgpack
