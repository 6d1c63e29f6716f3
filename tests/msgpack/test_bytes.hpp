// Test helpers: byte buffers from hex text and a small MessagePack builder for hand-made inputs.
#pragma once

#include "msgpack/writer.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

using Buffer = std::vector<std::uint8_t>;

// "93 a3 61" -> {0x93, 0xa3, 0x61}; spaces are ignored.
inline Buffer hex(std::string_view text)
{
    Buffer out;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
    int high = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            // Skipping leaves high as it is, so a pair may even be split: "9 3" still gives 0x93.
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            // For "93" this is 9 << 4 | 3 = 0x93; the shift binds before the or.
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A single digit left waiting in high is not emitted.
    return out;
}

// Lower-case pairs with one space between them and none at the end, so {0xcc, 0x80} becomes "cc
// 80".
inline std::string to_hex(const Buffer& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(' ');
        }
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Appends values in chosen forms: our writer's shortest forms, or raw hex for anything else.
class Mp
{
  public:
    // Writes the header only; the caller must append n keys and n values after it. Returning *this
    // lets calls be chained, as in map(1).str("a").u(5).
    Mp& map(std::uint32_t n)
    {
        msgpack::write_map_header(buf_, n);
        return *this;
    }
    Mp& arr(std::uint32_t n)
    {
        msgpack::write_array_header(buf_, n);
        return *this;
    }
    Mp& str(std::string_view s)
    {
        msgpack::write_str(buf_, s);
        return *this;
    }
    Mp& bin(const Buffer& b)
    {
        msgpack::write_bin(buf_, b);
        return *this;
    }
    Mp& u(std::uint64_t v)
    {
        msgpack::write_uint(buf_, v);
        return *this;
    }
    Mp& f64(double v)
    {
        msgpack::write_f64(buf_, v);
        return *this;
    }
    Mp& f32(float v)
    {
        msgpack::write_f32(buf_, v);
        return *this;
    }
    Mp& boolean(bool v)
    {
        msgpack::write_bool(buf_, v);
        return *this;
    }
    Mp& nil()
    {
        buf_.push_back(0xc0);
        return *this;
    }
    // The bytes are appended without any check, which permits truncated or malformed messages.
    Mp& raw(std::string_view hex_text)
    {
        const Buffer b = hex(hex_text);
        buf_.insert(buf_.end(), b.begin(), b.end());
        return *this;
    }
    Mp& bytes(const Buffer& b)
    {
        buf_.insert(buf_.end(), b.begin(), b.end());
        return *this;
    }
    // The reference points into this object and lasts no longer than it does.
    const Buffer& done() const { return buf_; }
    operator const Buffer&() const { return buf_; }
    // The span only views buf_, so a later append may reallocate and leave it dangling.
    operator std::span<const std::uint8_t>() const { return buf_; }

  private:
    Buffer buf_;
};

} // namespace qm::test
