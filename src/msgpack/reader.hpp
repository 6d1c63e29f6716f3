// MessagePack reader: walks a byte span value by value without building a tree or allocating.
#pragma once

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::msgpack {

enum class Kind : std::uint8_t
{
    nil,
    boolean,
    uint,
    sint,
    f32,
    f64,
    str,
    bin,
    array,
    map,
    ext
};

// One value's header. Scalars are complete; str, bin and ext carry their payload as a view into
// the input; arrays and maps carry their count and leave their elements in the reader.
struct Value
{
    Kind kind = Kind::nil;
    bool boolean = false;
    std::uint32_t count = 0; // Kind::array elements, Kind::map entries
    union {
        std::uint64_t uint = 0; // Kind::uint
        std::int64_t sint;      // Kind::sint: every signed form, even one holding a non-negative value
        double real;            // Kind::f32 (widened) and Kind::f64
    };
    std::span<const std::uint8_t> bytes; // Kind::str, Kind::bin, Kind::ext payload

    // A byte of a bin that stands for an array element.
    static Value from_byte(std::uint8_t byte) noexcept
    {
        Value v;
        v.kind = Kind::uint;
        v.uint = byte;
        return v;
    }
};

// Thread-safe: no (one reader per decode; readers share nothing).
class Reader
{
  public:
    static constexpr std::uint32_t kMaxDepth = 1024;

    explicit Reader(std::span<const std::uint8_t> input) noexcept : input_(input) {}

    // Reads the next value's header; str, bin and ext payloads are consumed with it.
    Result<Value> next()
    {
        Value v;
        const Fault fault = read_value(v);
        if (fault == Fault::none) [[likely]] {
            return v;
        }
        return fault_error(fault);
    }

    // The same without building a result: false when no value could be read, and last_error()
    // then says why. The typed readers use this on every value.
    [[nodiscard]] bool next_into(Value& out) noexcept
    {
        fault_ = read_value(out);
        return fault_ == Fault::none;
    }
    Error last_error() const { return fault_error(fault_); }

    // Consumes whatever of `value` is still in the input (the elements of an array or map).
    Result<void> skip(const Value& value);

    // Opening a nested array or map spends one level of the depth budget; the outer value
    // counts, so the 1024th level fails.
    Result<void> enter();
    void leave() noexcept { ++depth_left_; }

    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return input_.size() - pos_; }

  private:
    enum class Fault : std::uint8_t
    {
        none,
        marker,
        data,
        reserved
    };

    Fault read_value(Value& value) noexcept;
    static Error fault_error(Fault fault);
    bool read_be(std::size_t width, std::uint64_t& out) noexcept;
    bool take(std::uint64_t length, std::span<const std::uint8_t>& out) noexcept;

    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    std::uint32_t depth_left_ = kMaxDepth;
    Fault fault_ = Fault::none;
};

} // namespace qm::msgpack
