// Typed reading over the MessagePack reader: scalar, text and byte readers and the error texts.
#include "msgpack/typed.hpp"

#include "msgpack/text.hpp"

namespace qm::msgpack {

namespace {

// Turns decoded values into strings, byte buffers and 32-byte keys, and words the errors for
// values that do not fit. The content of a str or bin comes with the Value, while the elements of
// an array must still be pulled from the reader. Array paths therefore call enter(), read the
// elements, and call leave() only once all of them have been read. On failure they return at once
// without leave(), so the reader should not be used as if the array had been finished.
std::string join(std::string_view a, std::string_view b, std::string_view c, std::string_view d = {})
{
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}

// Elements of an array holding bytes, each an integer 0 to 255. Reads at most `limit` of them
// (the rest stay in the reader) and reserves at most kMaxPreallocBytes from the declared count.
Result<Bytes> read_byte_elements(Reader& reader, std::uint32_t limit)
{
    Bytes out;
    // The declared count alone cannot force a large allocation, since the bytes left in the input
    // cap it too. Longer arrays still grow through push_back.
    out.reserve(std::min({std::size_t{limit}, reader.remaining(), kMaxPreallocBytes}));
    for (std::uint32_t i = 0; i < limit; ++i) {
        Value element;
        if (!reader.next_into(element)) {
            return reader.last_error();
        }
        // Any integer form is accepted as long as its value fits, so 300 or -1 fails here as an
        // invalid value.
        auto byte = read_u8(reader, element);
        if (!byte) {
            return make_error(byte.error());
        }
        out.push_back(*byte);
    }
    return out;
}

// An array of exactly 32 byte elements (shared by the two track-key forms).
Result<std::array<std::uint8_t, 32>> read_key_elements(Reader& reader, const Value& v,
                                                       std::string_view expected)
{
    if (auto s = reader.enter(); !s) {
        return make_error(s.error());
    }
    // Elements are read before the count is judged, so an array of 40 with a bad third element
    // reports that element and not the length.
    auto bytes = read_byte_elements(reader, std::min<std::uint32_t>(v.count, 32));
    if (!bytes) {
        return make_error(bytes.error());
    }
    // Too few elements quote the caller's expected text, while too many give the fixed text of
    // incorrect_length.
    if (v.count < 32) {
        return invalid_length(v.count, expected);
    }
    if (v.count > 32) {
        return incorrect_length(32);
    }
    // Reached only with a count of exactly 32, so no element of the array is left unread and the
    // copy below fills the whole key.
    reader.leave();
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

} // namespace

std::string found_text(const Value& v)
{
    switch (v.kind) {
    case Kind::nil:
        return "unit value";
    case Kind::boolean:
        return v.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::uint:
        return "integer `" + std::to_string(v.uint) + "`";
    case Kind::sint:
        return "integer `" + std::to_string(v.sint) + "`";
    case Kind::f32:
    case Kind::f64:
        // A whole number keeps its point, so 2.0 reads as "floating point `2.0`" and cannot be
        // confused with integer `2`.
        return "floating point `" + float_text_with_point(v.real) + "`";
    case Kind::str: {
        // quoted_text needs valid UTF-8, so a malformed str is described by its bytes instead.
        if (find_utf8_fault(v.bytes)) {
            return "byte array";
        }
        return "string " +
               quoted_text(std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()));
    }
    case Kind::bin:
        return "byte array";
    case Kind::array:
        return "sequence";
    case Kind::map:
        return "map";
    case Kind::ext:
        return "newtype struct";
    }
    return "unit value";
}

// A str that is not valid UTF-8 is offered as bytes; when that is refused too, what is reported
// is the UTF-8 fault rather than the refusal.
Error invalid_type(const Value& found, std::string_view expected)
{
    if (found.kind == Kind::str) {
        if (auto fault = find_utf8_fault(found.bytes)) {
            return Error{"string found to be invalid utf8: " + utf8_fault_text(*fault)};
        }
    }
    return Error{join("invalid type: ", found_text(found), ", expected ", expected)};
}

// For a value of an acceptable kind whose content is refused, such as 300 for a u8. A malformed
// str is again reported by its UTF-8 fault, which takes precedence over the expected text.
Error invalid_value(const Value& found, std::string_view expected)
{
    if (found.kind == Kind::str) {
        if (auto fault = find_utf8_fault(found.bytes)) {
            return Error{"string found to be invalid utf8: " + utf8_fault_text(*fault)};
        }
    }
    return Error{join("invalid value: ", found_text(found), ", expected ", expected)};
}

// A length of 5 for a key gives "invalid length 5, expected a byte array of length 32".
Error invalid_length(std::uint64_t length, std::string_view expected)
{
    return Error{join("invalid length ", std::to_string(length), ", expected ", expected)};
}

Error incorrect_length(std::uint32_t expected_count)
{
    return Error{"array had incorrect length, expected " + std::to_string(expected_count)};
}

Error missing_field(std::string_view name)
{
    return Error{join("missing field `", name, "`")};
}

Error duplicate_field(std::string_view name)
{
    return Error{join("duplicate field `", name, "`")};
}

// The reader goes unused because the bytes are already in the Value; the parameter keeps the
// signature the same as that of the other readers, so read_into can call any of them alike.
Result<std::string> read_string(Reader&, const Value& v)
{
    if (v.kind == Kind::str || v.kind == Kind::bin) {
        if (find_utf8_fault(v.bytes)) {
            // invalid_value reports a str by its UTF-8 fault and a bin as "byte array".
            return invalid_value(v, "a string");
        }
        return std::string(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    }
    return invalid_type(v, "a string");
}

Result<Bytes> read_bytes(Reader& reader, const Value& v)
{
    // No UTF-8 check here: a str is taken as raw bytes.
    if (v.kind == Kind::str || v.kind == Kind::bin) {
        return Bytes(v.bytes.begin(), v.bytes.end());
    }
    if (v.kind != Kind::array) {
        return invalid_type(v, "byte array");
    }
    if (auto s = reader.enter(); !s) {
        return make_error(s.error());
    }
    // The full declared count is passed as the limit, so success means the array is used up and
    // leave() may follow.
    auto bytes = read_byte_elements(reader, v.count);
    if (bytes) {
        reader.leave();
    }
    return bytes;
}

Result<std::array<std::uint8_t, 32>> read_key_bytes(Reader& reader, const Value& v)
{
    constexpr std::string_view kExpected = "a byte array of length 32";
    if (v.kind == Kind::str || v.kind == Kind::bin) {
        if (v.bytes.size() != 32) {
            // A str of the wrong size that is also malformed reports the UTF-8 fault. A malformed
            // str of exactly 32 bytes is accepted, since the size is the only test it must pass.
            if (v.kind == Kind::str && find_utf8_fault(v.bytes)) {
                return invalid_type(v, kExpected); // reported as the UTF-8 fault
            }
            return invalid_length(v.bytes.size(), kExpected);
        }
        std::array<std::uint8_t, 32> key{};
        std::copy(v.bytes.begin(), v.bytes.end(), key.begin());
        return key;
    }
    if (v.kind != Kind::array) {
        return invalid_type(v, kExpected);
    }
    return read_key_elements(reader, v, kExpected);
}

// Differs from read_key_bytes in refusing a str and in cutting a longer bin to its first 32 bytes.
// The leniency is for bin alone: an array of 33 elements still fails.
Result<std::array<std::uint8_t, 32>> read_key_array(Reader& reader, const Value& v)
{
    constexpr std::string_view kExpected = "an array of length 32";
    if (v.kind == Kind::bin) {
        if (v.bytes.size() < 32) {
            return invalid_length(v.bytes.size(), kExpected);
        }
        std::array<std::uint8_t, 32> key{};
        // The size check above guarantees that 32 bytes are there to copy.
        std::copy_n(v.bytes.begin(), 32, key.begin());
        return key;
    }
    if (v.kind != Kind::array) {
        return invalid_type(v, kExpected);
    }
    return read_key_elements(reader, v, kExpected);
}

} // namespace qm::msgpack
