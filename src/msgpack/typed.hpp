// Typed reading over the MessagePack reader: scalars, byte buffers, lists and records with the
// accepted forms and the exact rejection texts that peers and cache files rely on.
#pragma once

#include "msgpack/reader.hpp"
#include "util/result.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::msgpack {

using Bytes = std::vector<std::uint8_t>;

// A list reserves room from its declared count only up to this many bytes of elements.
inline constexpr std::size_t kMaxPreallocBytes = std::size_t{1} << 20;

// What was found, as errors quote it: "integer `3`", "floating point `2.5`", "map", ...
std::string found_text(const Value& value);

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::uint64_t length, std::string_view expected);
Error incorrect_length(std::uint32_t expected_count);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

// The scalar readers are inline: they sit on the path of every field of every datagram.
inline Result<double> read_f64(Reader&, const Value& v)
{
    switch (v.kind) {
    case Kind::uint:
        return static_cast<double>(v.uint);
    case Kind::sint:
        return static_cast<double>(v.sint);
    case Kind::f32:
    case Kind::f64:
        return v.real;
    default:
        return invalid_type(v, "f64");
    }
}

inline Result<float> read_f32(Reader&, const Value& v)
{
    switch (v.kind) {
    case Kind::uint:
        return static_cast<float>(v.uint);
    case Kind::sint:
        return static_cast<float>(v.sint);
    case Kind::f32:
    case Kind::f64:
        return static_cast<float>(v.real);
    default:
        return invalid_type(v, "f32");
    }
}

// An integer of any form whose value is 0 to the largest T; others are invalid values.
template <class T> Result<T> read_unsigned(const Value& v, std::string_view expected)
{
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (v.kind == Kind::uint) {
        if (v.uint > kMax) {
            return invalid_value(v, expected);
        }
        return static_cast<T>(v.uint);
    }
    if (v.kind == Kind::sint) {
        if (v.sint < 0 || static_cast<std::uint64_t>(v.sint) > kMax) {
            return invalid_value(v, expected);
        }
        return static_cast<T>(v.sint);
    }
    return invalid_type(v, expected);
}

inline Result<std::uint8_t> read_u8(Reader&, const Value& v)
{
    return read_unsigned<std::uint8_t>(v, "u8");
}

inline Result<std::uint32_t> read_u32(Reader&, const Value& v)
{
    return read_unsigned<std::uint32_t>(v, "u32");
}

inline Result<std::uint64_t> read_u64(Reader&, const Value& v)
{
    return read_unsigned<std::uint64_t>(v, "u64");
}

inline Result<bool> read_bool(Reader&, const Value& v)
{
    if (v.kind == Kind::boolean) {
        return v.boolean;
    }
    return invalid_type(v, "a boolean");
}

Result<std::string> read_string(Reader& reader, const Value& value);
// bin, str (any bytes) or an array of integers 0 to 255.
Result<Bytes> read_bytes(Reader& reader, const Value& value);
// Exactly 32 bytes: bin or str of 32 bytes, or an array of 32 integers 0 to 255.
Result<std::array<std::uint8_t, 32>> read_key_bytes(Reader& reader, const Value& value);
// Exactly 32 bytes: an array of 32 integers 0 to 255, or the first 32 bytes of a longer bin.
Result<std::array<std::uint8_t, 32>> read_key_array(Reader& reader, const Value& value);

// A list: an array of elements, or a bin whose bytes stand for unsigned integer elements. Room
// is reserved from the declared count for at most `max_reserve` elements; the rest grows as
// elements actually arrive.
template <class T, class ReadElement>
Result<std::vector<T>> read_list(Reader& reader, const Value& value, ReadElement&& read_element,
                                 std::size_t max_reserve = kMaxPreallocBytes / sizeof(T))
{
    std::vector<T> out;
    if (value.kind == Kind::bin) {
        out.reserve(std::min(value.bytes.size(), max_reserve));
        for (std::uint8_t byte : value.bytes) {
            auto element = read_element(reader, Value::from_byte(byte));
            if (!element) {
                return make_error(element.error());
            }
            out.push_back(std::move(*element));
        }
        return out;
    }
    if (value.kind != Kind::array) {
        return invalid_type(value, "a sequence");
    }
    if (auto s = reader.enter(); !s) {
        return make_error(s.error());
    }
    // Every element takes at least one byte, so the input left bounds the count as well.
    out.reserve(std::min({std::size_t{value.count}, reader.remaining(), max_reserve}));
    for (std::uint32_t i = 0; i < value.count; ++i) {
        Value header;
        if (!reader.next_into(header)) {
            return reader.last_error();
        }
        auto element = read_element(reader, header);
        if (!element) {
            return make_error(element.error());
        }
        out.push_back(std::move(*element));
    }
    reader.leave();
    return out;
}

template <class R> struct FieldSpec
{
    std::string_view name;
    bool required;
    Result<void> (*read)(Reader& reader, const Value& value, R& out);
};

template <class R> struct RecordSpec
{
    std::string_view expected; // "struct BrvTimePacket with 11 elements"
    std::span<const FieldSpec<R>> fields;
};

// Stores what `Read` reads into `out.*Member`; the glue between a field table and the readers.
template <class R, auto Member, auto Read> Result<void> read_into(Reader& reader, const Value& value, R& out)
{
    auto v = Read(reader, value);
    if (!v) {
        return make_error(v.error());
    }
    out.*Member = std::move(*v);
    return {};
}

namespace detail {

inline constexpr int kIgnoredField = -1;
inline constexpr int kInvalidKey = -2;

// Map key to field position; keys naming no field give kIgnoredField, keys of a kind that cannot
// name a field kInvalidKey. Peers write their fields in declaration order, so the field after the
// previous one (`hint`) is tried first.
template <class R>
int identify_field(const Value& key, std::span<const FieldSpec<R>> fields, std::size_t hint)
{
    if (key.kind == Kind::str || key.kind == Kind::bin) {
        const std::string_view text(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
        if (hint < fields.size() && fields[hint].name == text) {
            return static_cast<int>(hint);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == text) {
                return static_cast<int>(i);
            }
        }
        return kIgnoredField;
    }
    if (key.kind == Kind::uint) {
        return key.uint < fields.size() ? static_cast<int>(key.uint) : kIgnoredField;
    }
    return kInvalidKey;
}

} // namespace detail

// A record: a map keyed by field name or position, an array by position (missing trailing
// fields take their defaults), or a bin whose bytes are the array elements. Fields left absent
// keep the value `R{}` gives them, which is their default.
template <class R> Result<R> read_record(Reader& reader, const Value& value, const RecordSpec<R>& spec)
{
    R out{};
    const auto fields = spec.fields;
    const auto field_count = static_cast<std::uint32_t>(fields.size());

    auto check_short = [&](std::uint64_t present) -> Result<void> {
        for (std::uint64_t i = present; i < field_count; ++i) {
            if (fields[i].required) {
                return invalid_length(i, spec.expected);
            }
        }
        return {};
    };

    switch (value.kind) {
    case Kind::map: {
        if (auto s = reader.enter(); !s) {
            return make_error(s.error());
        }
        std::uint64_t seen = 0;
        std::size_t hint = 0;
        for (std::uint32_t entry = 0; entry < value.count; ++entry) {
            Value key;
            if (!reader.next_into(key)) {
                return reader.last_error();
            }
            const int index = detail::identify_field(key, fields, hint);
            if (index == detail::kInvalidKey) {
                return invalid_type(key, "field identifier");
            }
            if (index == detail::kIgnoredField) {
                Value ignored;
                if (!reader.next_into(ignored)) {
                    return reader.last_error();
                }
                if (auto s = reader.skip(ignored); !s) {
                    return make_error(s.error());
                }
                continue;
            }
            const auto bit = std::uint64_t{1} << index;
            if (seen & bit) {
                return duplicate_field(fields[static_cast<std::size_t>(index)].name);
            }
            Value item;
            if (!reader.next_into(item)) {
                return reader.last_error();
            }
            if (auto s = fields[static_cast<std::size_t>(index)].read(reader, item, out); !s) {
                return make_error(s.error());
            }
            seen |= bit;
            hint = static_cast<std::size_t>(index) + 1;
        }
        for (std::uint32_t i = 0; i < field_count; ++i) {
            if (fields[i].required && !(seen & (std::uint64_t{1} << i))) {
                return missing_field(fields[i].name);
            }
        }
        reader.leave();
        return out;
    }
    case Kind::array: {
        if (auto s = reader.enter(); !s) {
            return make_error(s.error());
        }
        const std::uint32_t present = std::min(value.count, field_count);
        for (std::uint32_t i = 0; i < present; ++i) {
            Value item;
            if (!reader.next_into(item)) {
                return reader.last_error();
            }
            if (auto s = fields[i].read(reader, item, out); !s) {
                return make_error(s.error());
            }
        }
        if (auto s = check_short(present); !s) {
            return make_error(s.error());
        }
        if (value.count > field_count) {
            return incorrect_length(field_count);
        }
        reader.leave();
        return out;
    }
    case Kind::bin: {
        const std::size_t present = std::min<std::size_t>(value.bytes.size(), field_count);
        for (std::size_t i = 0; i < present; ++i) {
            if (auto s = fields[i].read(reader, Value::from_byte(value.bytes[i]), out); !s) {
                return make_error(s.error());
            }
        }
        if (auto s = check_short(present); !s) {
            return make_error(s.error());
        }
        return out;
    }
    default:
        return invalid_type(value, spec.expected);
    }
}

// The reader of a record nested in another, and of a list of them, as field readers that a
// field table can name.
template <class R, const RecordSpec<R>& Spec> Result<R> read_nested(Reader& reader, const Value& value)
{
    return read_record(reader, value, Spec);
}

template <class R, const RecordSpec<R>& Spec, std::size_t MaxReserve = kMaxPreallocBytes / sizeof(R)>
Result<std::vector<R>> read_nested_list(Reader& reader, const Value& value)
{
    return read_list<R>(reader, value, read_nested<R, Spec>, MaxReserve);
}

// Reads one value from the start of `input` with `read` (a field reader); bytes after the value
// are ignored.
template <class Read>
auto decode_with(std::span<const std::uint8_t> input, Read&& read)
    -> decltype(read(std::declval<Reader&>(), std::declval<const Value&>()))
{
    Reader reader(input);
    auto value = reader.next();
    if (!value) {
        return make_error(value.error());
    }
    return read(reader, *value);
}

// Decodes one record from the start of `input`; bytes after its value are ignored.
template <class R> Result<R> decode_record(std::span<const std::uint8_t> input, const RecordSpec<R>& spec)
{
    return decode_with(
        input, [&spec](Reader& reader, const Value& value) { return read_record(reader, value, spec); });
}

} // namespace qm::msgpack
