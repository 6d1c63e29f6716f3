// MessagePack reader: marker decoding, bounds checks against the input, skipping and depth.
#include "msgpack/reader.hpp"

#include <bit>
#include <cstring>

namespace qm::msgpack {

namespace {

// Decodes one value at a time from a byte span, with a cursor that only moves forward. read_value
// takes a marker byte, then uses read_be for big-endian numbers and take for payloads, which are
// handed out as views and not copied. Arrays and maps yield just their count; the caller reads the
// elements next or passes the value to skip. Failures travel as a small Fault code, and
// fault_error turns it into text only when someone asks.
constexpr const char* kShortInput = "failed to fill whole buffer";

Error marker_error()
{
    return Error{std::string("IO error while reading marker: ") + kShortInput};
}

Error data_error()
{
    return Error{std::string("IO error while reading data: ") + kShortInput};
}

template <class T> T load_be(const std::uint8_t* p) noexcept
{
    T v;
    // Copied with memcpy because p may have any alignment within the input.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(T) == 2) {
            v = __builtin_bswap16(v);
        } else if constexpr (sizeof(T) == 4) {
            v = __builtin_bswap32(v);
        } else {
            v = __builtin_bswap64(v);
        }
    }
    return v;
}

} // namespace

// Width is 1, 2, 4 or 8. When too few bytes are left, neither the cursor nor out changes. The
// subtraction cannot wrap, as pos_ never passes the end.
bool Reader::read_be(std::size_t width, std::uint64_t& out) noexcept
{
    if (input_.size() - pos_ < width) {
        return false;
    }
    const std::uint8_t* p = input_.data() + pos_;
    pos_ += width;
    switch (width) {
    case 1:
        out = p[0];
        return true;
    case 2:
        out = load_be<std::uint16_t>(p);
        return true;
    case 4:
        out = load_be<std::uint32_t>(p);
        return true;
    default:
        out = load_be<std::uint64_t>(p);
        return true;
    }
}

bool Reader::take(std::uint64_t length, std::span<const std::uint8_t>& out) noexcept
{
    // The length is checked against what is left before anything is touched, so a forged
    // length fails here at once.
    if (input_.size() - pos_ < length) {
        return false;
    }
    out = input_.subspan(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
}

Error Reader::fault_error(Fault fault)
{
    switch (fault) {
    case Fault::marker:
        return marker_error();
    case Fault::data:
        return data_error();
    // Fault::none ends up here too, so ask for an error only after a failed read.
    default:
        return Error{"wrong msgpack marker Reserved"};
    }
}

// Fields that do not belong to the new kind keep their old contents, so look at kind first when a
// Value is reused. After a data fault the cursor stays behind the marker and does not go back.
Reader::Fault Reader::read_value(Value& v) noexcept
{
    if (pos_ >= input_.size()) {
        return Fault::marker;
    }
    const std::uint8_t m = input_[pos_++];

    auto payload = [&](Kind kind, std::uint64_t length) {
        v.kind = kind;
        return take(length, v.bytes) ? Fault::none : Fault::data;
    };
    auto sized = [&](Kind kind, std::size_t width) {
        std::uint64_t length = 0;
        if (!read_be(width, length)) {
            return Fault::data;
        }
        if (kind == Kind::array || kind == Kind::map) {
            v.kind = kind;
            // Lossless: the callers pass a width of 2 or 4 for arrays and maps, so the count fits
            // 32 bits.
            v.count = static_cast<std::uint32_t>(length);
            return Fault::none;
        }
        return payload(kind, length);
    };
    // A width of 0 means that the marker itself fixed the length. The type byte follows the length
    // and is read but not kept: c7 03 05 aa bb cc gives the payload aa bb cc.
    auto ext = [&](std::size_t width, std::uint64_t length) {
        std::uint64_t type = 0;
        if ((width != 0 && !read_be(width, length)) || !read_be(1, type)) {
            return Fault::data;
        }
        return payload(Kind::ext, length);
    };
    auto unsigned_int = [&](std::size_t width) {
        v.kind = Kind::uint;
        return read_be(width, v.uint) ? Fault::none : Fault::data;
    };
    auto signed_int = [&](std::size_t width) {
        std::uint64_t n = 0;
        if (!read_be(width, n)) {
            return Fault::data;
        }
        // Moves the sign bit to the top and shifts back arithmetically to extend it. For d0 fe the
        // shift is 56, and 254 becomes -2; for eight bytes it is 0.
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        v.kind = Kind::sint;
        v.sint = static_cast<std::int64_t>(n << shift) >> shift;
        return Fault::none;
    };

    // The tests run upwards through the marker ranges, each relying on the ones before it. What
    // they leave for the switch is 0xc0 to 0xdf.
    if (m <= 0x7f) {
        v.kind = Kind::uint;
        v.uint = m;
        return Fault::none;
    }
    if (m <= 0x8f) {
        v.kind = Kind::map;
        v.count = m & 0x0fu;
        return Fault::none;
    }
    if (m <= 0x9f) {
        v.kind = Kind::array;
        v.count = m & 0x0fu;
        return Fault::none;
    }
    if (m <= 0xbf) {
        // The low five bits are the length: a3 takes the next three bytes, and a0 gives an empty
        // string.
        return payload(Kind::str, m & 0x1fu);
    }
    if (m >= 0xe0) {
        v.kind = Kind::sint;
        v.sint = static_cast<std::int64_t>(m) - 256; // negative fixint: -32 to -1
        return Fault::none;
    }
    switch (m) {
    case 0xc0:
        v.kind = Kind::nil;
        return Fault::none;
    case 0xc1:
        return Fault::reserved;
    case 0xc2:
    case 0xc3:
        v.kind = Kind::boolean;
        v.boolean = m == 0xc3;
        return Fault::none;
    case 0xc4:
        return sized(Kind::bin, 1);
    case 0xc5:
        return sized(Kind::bin, 2);
    case 0xc6:
        return sized(Kind::bin, 4);
    case 0xc7:
        return ext(1, 0);
    case 0xc8:
        return ext(2, 0);
    case 0xc9:
        return ext(4, 0);
    case 0xca: {
        std::uint64_t bits = 0;
        if (!read_be(4, bits)) {
            return Fault::data;
        }
        v.kind = Kind::f32;
        // Reinterprets the bits as a float first; widening it to double is then exact.
        v.real = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        return Fault::none;
    }
    case 0xcb: {
        std::uint64_t bits = 0;
        if (!read_be(8, bits)) {
            return Fault::data;
        }
        v.kind = Kind::f64;
        v.real = std::bit_cast<double>(bits);
        return Fault::none;
    }
    case 0xcc:
        return unsigned_int(1);
    case 0xcd:
        return unsigned_int(2);
    case 0xce:
        return unsigned_int(4);
    case 0xcf:
        return unsigned_int(8);
    case 0xd0:
        return signed_int(1);
    case 0xd1:
        return signed_int(2);
    case 0xd2:
        return signed_int(4);
    case 0xd3:
        return signed_int(8);
    case 0xd4:
        return ext(0, 1);
    case 0xd5:
        return ext(0, 2);
    case 0xd6:
        return ext(0, 4);
    case 0xd7:
        return ext(0, 8);
    case 0xd8:
        return ext(0, 16);
    case 0xd9:
        return sized(Kind::str, 1);
    case 0xda:
        return sized(Kind::str, 2);
    case 0xdb:
        return sized(Kind::str, 4);
    case 0xdc:
        return sized(Kind::array, 2);
    case 0xdd:
        return sized(Kind::array, 4);
    case 0xde:
        return sized(Kind::map, 2);
    default:
        return sized(Kind::map, 4); // 0xdf
    }
}

Result<void> Reader::enter()
{
    // The budget starts at 1024, so 1023 levels may be open at once and the next one brings it to
    // 0.
    if (--depth_left_ == 0) {
        return Error{"depth limit exceeded"};
    }
    return {};
}

Result<void> Reader::skip(const Value& value)
{
    // Other kinds have nothing left in the input, because read_value consumed their payload with
    // the header.
    if (value.kind != Kind::array && value.kind != Kind::map) {
        return {};
    }
    if (auto s = enter(); !s) {
        return s;
    }
    // Held in 64 bits because a map has a key and a value per entry: 4294967295 entries make
    // 8589934590 items, too many for 32 bits.
    std::uint64_t items = value.count;
    if (value.kind == Kind::map) {
        items *= 2;
    }
    // Each element needs at least one byte of input, so this loop is bounded by the input.
    for (std::uint64_t i = 0; i < items; ++i) {
        Value element;
        if (!next_into(element)) {
            return last_error();
        }
        // Recurses into nested containers; enter() bounds how deep the call stack can go.
        if (auto s = skip(element); !s) {
            return s;
        }
    }
    // Gives the level back, so containers side by side do not use up the budget, only nested ones.
    leave();
    return {};
}

} // namespace qm::msgpack
