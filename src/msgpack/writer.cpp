// MessagePack writer: appends values in their shortest forms to a byte buffer.
#include "msgpack/writer.hpp"

#include <bit>

namespace qm::msgpack {

namespace {

// Appends MessagePack values to the end of the caller's buffer. Small numbers and lengths are
// packed into the marker byte where the format has room, and larger ones follow their marker in
// big-endian order. Map and array headers hold only a count, so the caller must then write exactly
// that many elements, or a key and a value for each map entry.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The length must fit 32 bits, the widest form available. A length of 300 gives m16 followed by 01
// 2c.
void put_sized(std::vector<std::uint8_t>& out, std::uint64_t length, std::uint8_t m8, std::uint8_t m16,
               std::uint8_t m32)
{
    if (length <= 0xff) {
        out.push_back(m8);
        put_be(out, length, 1);
    } else if (length <= 0xffff) {
        out.push_back(m16);
        put_be(out, length, 2);
    } else {
        out.push_back(m32);
        put_be(out, length, 4);
    }
}

} // namespace

void write_map_header(std::vector<std::uint8_t>& out, std::uint32_t entries)
{
    if (entries < 16) {
        // The low four bits hold the count, so 3 entries become 83.
        out.push_back(static_cast<std::uint8_t>(0x80 | entries));
    } else if (entries <= 0xffff) {
        out.push_back(0xde);
        put_be(out, entries, 2);
    } else {
        out.push_back(0xdf);
        put_be(out, entries, 4);
    }
}

void write_array_header(std::vector<std::uint8_t>& out, std::uint32_t elements)
{
    if (elements < 16) {
        out.push_back(static_cast<std::uint8_t>(0x90 | elements));
    } else if (elements <= 0xffff) {
        out.push_back(0xdc);
        put_be(out, elements, 2);
    } else {
        out.push_back(0xdd);
        put_be(out, elements, 4);
    }
}

void write_str(std::vector<std::uint8_t>& out, std::string_view text)
{
    // Five bits hold the length: 31 bytes give bf, while 32 need the separate length byte, d9 20.
    if (text.size() < 32) {
        out.push_back(static_cast<std::uint8_t>(0xa0 | text.size()));
    } else {
        put_sized(out, text.size(), 0xd9, 0xda, 0xdb);
    }
    out.insert(out.end(), text.begin(), text.end());
}

void write_bin(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    // bin has no packed short form, so even an empty one takes two bytes, c4 00.
    put_sized(out, bytes.size(), 0xc4, 0xc5, 0xc6);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_uint(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    // Values up to 127 are their own marker. 128 already needs cc 80, because a lone 80 would read
    // as an empty map.
    if (value <= 0x7f) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xff) {
        out.push_back(0xcc);
        put_be(out, value, 1);
    } else if (value <= 0xffff) {
        out.push_back(0xcd);
        put_be(out, value, 2);
    } else if (value <= 0xffffffff) {
        out.push_back(0xce);
        put_be(out, value, 4);
    } else {
        out.push_back(0xcf);
        put_be(out, value, 8);
    }
}

void write_f64(std::vector<std::uint8_t>& out, double value)
{
    out.push_back(0xcb);
    // The bit pattern is written from the top byte down, so 1.0 gives cb 3f f0 and six zero bytes
    // on any host.
    put_be(out, std::bit_cast<std::uint64_t>(value), 8);
}

// Stays four bytes wide and is not widened to f64.
void write_f32(std::vector<std::uint8_t>& out, float value)
{
    out.push_back(0xca);
    put_be(out, std::bit_cast<std::uint32_t>(value), 4);
}

void write_bool(std::vector<std::uint8_t>& out, bool value)
{
    out.push_back(value ? 0xc3 : 0xc2);
}

} // namespace qm::msgpack
