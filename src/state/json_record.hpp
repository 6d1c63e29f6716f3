// The record reader of the JSON files whose error texts are part of their contract
// (settings.json, state.json, midi_mapping.json): a pull reader with serde-style messages and positions.
//
// Messages follow the wording users of these files already know: "missing field `port`",
// "duplicate field `port`", "invalid type: floating point `3650.0`, expected u16",
// "invalid value: integer `70000`, expected u16", "invalid length 3, expected struct Settings with 65
// elements", "unknown variant `FrameRate31`, expected one of `FrameRate24`, ...", each followed by " at line
// L column C".
//
// Positions: lines count from 1, columns count the bytes of the line read so far, so a syntax error
// points at the offending byte and a value error at the last byte of the value. Record-level errors
// (missing, duplicate, length, variant) are created unplaced (line 0) and placed by the innermost
// container that returns them, after that container's closing bracket has been looked for; a reader
// callback therefore returns them unplaced and lets the container place them.
//
// Reading a record, in short:
//     constexpr std::array<FieldShape, 2> kFields{{{"channel"}, {"note", Absent::kDefault}}};
//     Reader r(text);
//     auto status = r.read_struct({"struct Note", kFields}, [&](std::size_t i) -> ReadStatus {
//         auto v = r.read_u8();            // the reader stands at field i's value
//         if (!v) return std::move(v).error();
//         (i == 0 ? note.channel : note.number) = *v;
//         return {};
//     });
//     if (status) status = r.finish();   // nothing but white space after the value
//     if (!status) log(status.error().to_string());
//
// Thread-safe: no (one reader per text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::json_record {

// What went wrong and where reading stopped. line == 0: not placed yet.
struct ReadError
{
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    bool placed() const { return line != 0; }
    // "{message} at line {line} column {column}", or the message alone while unplaced.
    std::string to_string() const;
    bool operator==(const ReadError&) const = default;
};

template <typename T> class [[nodiscard]] ReadResult
{
  public:
    ReadResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ReadResult(ReadError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const ReadError& error() const& { return std::get<1>(state_); }
    ReadError&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, ReadError> state_;
};

template <> class [[nodiscard]] ReadResult<void>
{
  public:
    ReadResult() = default;
    ReadResult(ReadError error) : error_(std::move(error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const ReadError& error() const& { return error_; }
    ReadError&& error() && { return std::move(error_); }

  private:
    ReadError error_;
    bool failed_ = false;
};

using ReadStatus = ReadResult<void>;

// The offending value in "invalid type: {unexpected}, expected {expected}".
struct Unexpected
{
    std::string text;

    static Unexpected boolean(bool value);             // boolean `true`
    static Unexpected unsigned_integer(std::uint64_t); // integer `70000`
    static Unexpected signed_integer(std::int64_t);    // integer `-1`
    static Unexpected floating(double value);          // floating point `3650.0`
    static Unexpected string(std::string_view value);  // string "abc"
    static Unexpected null();                          // null
    static Unexpected sequence();                      // sequence
    static Unexpected map();                           // map
    static Unexpected unit_variant();                  // unit variant
};

// Record-level errors, created unplaced.
ReadError missing_field(std::string_view field);
ReadError duplicate_field(std::string_view field);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError invalid_type(const Unexpected& unexpected, std::string_view expected);
ReadError invalid_value(const Unexpected& unexpected, std::string_view expected);
ReadError unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
ReadError custom_error(std::string message);

// "{expected} with {n} element(s)": the length text of a record's array form.
std::string with_elements(std::string_view expected, std::size_t count);

// A JSON value read whole (for untagged forms that must look at a value before choosing a reading).
struct Value
{
    enum class Kind
    {
        kNull,
        kBool,
        kUnsigned,
        kSigned,
        kFloat,
        kString,
        kArray,
        kObject
    };
    Kind kind = Kind::kNull;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;
    std::string text;
    std::vector<Value> items;      // kArray
    std::vector<std::string> keys; // kObject: member names, in file order
    std::vector<Value> members;    // kObject: member values, parallel to keys

    Unexpected unexpected() const;
};

// How a record treats a member that the object lacks (or that a short array does not reach).
enum class Absent
{
    kRequired, // object: "missing field"; array: "invalid length"
    kOptional, // object: none; array: "invalid length" (an optional without a declared default)
    kDefault,  // object and array: the field keeps its default
};

struct FieldShape
{
    std::string_view name;
    Absent absent = Absent::kRequired;
};

// expected: the record's name in messages, e.g. "struct Settings" or "struct variant MidiInputEvents::Note".
struct StructShape
{
    std::string_view expected;
    std::span<const FieldShape> fields;
};

enum class VariantKind
{
    kUnit,
    kNewtype,
    kTuple,
    kStruct
};

struct VariantShape
{
    std::string_view name;
    VariantKind kind = VariantKind::kUnit;
};

struct EnumShape
{
    std::span<const VariantShape> variants;
};

class Reader;

// The elements of an array being read (the reader is inside its brackets).
class SeqAccess
{
  public:
    // true: another element follows and the reader stands at it; false: the array ends here.
    ReadResult<bool> next();
    std::size_t count() const { return count_; }

  private:
    friend class Reader;
    explicit SeqAccess(Reader& reader) : reader_(reader) {}
    Reader& reader_;
    bool first_ = true;
    std::size_t count_ = 0;
};

// The members of an object being read (the reader is inside its braces).
class MapAccess
{
  public:
    // The next member's key, or false at the closing brace. After a key, call colon() then read the
    // value with the reader, or skip_value().
    ReadResult<bool> next_key(std::string& key);
    ReadStatus colon();
    ReadStatus skip_value();
    // Calls read_member(key) for each member up to the closing brace; read_member reads the member:
    // colon() then the value, or skip_value().
    ReadStatus read_members(const std::function<ReadStatus(const std::string& key)>& read_member);

  private:
    friend class Reader;
    explicit MapAccess(Reader& reader) : reader_(reader) {}
    Reader& reader_;
    bool first_ = true;
};

class Reader
{
  public:
    explicit Reader(std::string_view text);

    // Scalars. Integers take only JSON integers within their width; floats take any number (f32 is
    // read as a double, then narrowed); null is not a value here (see read_null).
    ReadResult<bool> read_bool();
    ReadResult<std::uint8_t> read_u8();
    ReadResult<std::uint16_t> read_u16();
    ReadResult<std::uint32_t> read_u32();
    ReadResult<std::uint64_t> read_u64();
    ReadResult<std::int32_t> read_i32();
    ReadResult<std::int64_t> read_i64();
    ReadResult<float> read_f32();
    ReadResult<double> read_f64();
    ReadResult<std::string> read_string();
    // An optional value: true when the value is null (consumed); false when a value follows, to be
    // read with the value's own reader.
    ReadResult<bool> read_null();
    // The payload of a unit variant: null only ("expected unit").
    ReadStatus read_unit();
    // Any value, whole. Nesting deeper than 128 fails with "recursion limit exceeded".
    ReadResult<Value> read_any();
    // A well-formed value of any kind, dropped (members a record does not know).
    ReadStatus skip_value();
    // Only white space may remain ("trailing characters" otherwise).
    ReadStatus finish();

    // An array: "[" (else "invalid type: ..., expected {expected}"), the body reads the elements
    // through the SeqAccess, then "]". More elements than the body took fail with "trailing characters".
    ReadStatus read_array(std::string_view expected, const std::function<ReadStatus(SeqAccess&)>& body);
    // An object: "{", the body reads the members through the MapAccess, then "}".
    ReadStatus read_object(std::string_view expected, const std::function<ReadStatus(MapAccess&)>& body);

    // A record in object form (members by name, any order, unknown ones skipped, repeats failing) or
    // array form (values by position). read_field(i) reads field i's value; fields not met keep
    // whatever the caller put there, after the Absent rule of each field has been checked.
    ReadStatus read_struct(const StructShape& shape,
                           const std::function<ReadStatus(std::size_t)>& read_field);
    // The same record in object form only: an array is refused as any other wrong type is.
    ReadStatus read_struct_object(const StructShape& shape,
                                  const std::function<ReadStatus(std::size_t)>& read_field);
    // An array of exactly `size` elements: a tuple ("a tuple of size 2") or a tuple variant
    // ("tuple variant EventType::Numeric", whose length text adds " with 3 elements").
    // length_expected is the text of "invalid length k, expected {length_expected}".
    ReadStatus read_tuple(std::string_view expected, std::string_view length_expected, std::size_t size,
                          const std::function<ReadStatus(std::size_t)>& read_element);
    // An array of any length, e.g. a list (expected "a sequence").
    ReadStatus read_list(std::string_view expected,
                         const std::function<ReadStatus(std::size_t)>& read_element);
    // An externally tagged enum: "Name", or {"Name": payload}. Unit variants are read here (the string
    // form, or null as the payload); read_payload(i) reads the payload of any other variant (the reader
    // at the payload value). Returns the variant's index.
    ReadResult<std::size_t> read_enum(const EnumShape& shape,
                                      const std::function<ReadStatus(std::size_t)>& read_payload);

    // Places an unplaced error at the position reached (as the enclosing read does).
    ReadError place(ReadError error) const;
    std::size_t offset() const { return index_; }

  private:
    friend class SeqAccess;
    friend class MapAccess;

    int peek_whitespace(); // skips white space; the next byte or -1 at the end
    int peek() const;
    void eat() { ++index_; }
    ReadError error_at(std::size_t index, std::string message) const;
    ReadError error(std::string message) const;      // at the last byte read
    ReadError peek_error(std::string message) const; // at the next byte
    ReadError peek_invalid_type(std::string_view expected);
    ReadStatus parse_literal(int first); // null, true or false, from its first letter
    ReadStatus parse_string_into(std::string& out);
    ReadStatus parse_colon(); // the colon after a member's key
    // Opens a container (`open` is '[' or '{'), runs the body inside it, then closes it.
    ReadStatus read_container(char open, std::string_view expected, const std::function<ReadStatus()>& body);
    // Steps over the comma before the next element or member (none before the first). True: one follows
    // and the reader stands at it; false: the container closes here (`close` is ']' or '}').
    ReadResult<bool> next_in_container(bool& first, char close);

    struct Number
    {
        enum class Kind
        {
            kUnsigned,
            kSigned,
            kFloat
        } kind = Kind::kUnsigned;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0.0;
        Unexpected unexpected() const;
    };
    ReadResult<Number> parse_number();
    ReadResult<Number> read_number(std::string_view expected);
    template <typename T> ReadResult<T> read_integer(std::string_view expected);
    template <typename T> ReadResult<T> read_float(std::string_view expected);
    ReadStatus end_seq();
    ReadStatus end_map();
    ReadStatus enter(); // one nesting level deeper, at most 128
    void leave() { ++remaining_depth_; }
    ReadStatus skip_number();
    ReadResult<std::string> read_identifier(std::string_view expected);

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
};

// Stores a read value into `field`, or passes the read error on.
template <typename Field, typename Value> ReadStatus store(Field& field, ReadResult<Value> result)
{
    if (!result) {
        return std::move(result).error();
    }
    field = std::move(result).value();
    return {};
}

// A list ("a sequence") of values read with one of the scalar readers, e.g. &Reader::read_u32;
// `out` is replaced by what is read.
template <typename T>
ReadStatus read_list_of(Reader& reader, std::vector<T>& out, ReadResult<T> (Reader::*read)())
{
    out.clear();
    return reader.read_list("a sequence", [&](std::size_t) -> ReadStatus {
        auto value = (reader.*read)();
        if (!value) {
            return std::move(value).error();
        }
        out.push_back(std::move(value).value());
        return {};
    });
}

} // namespace qm::json_record
