// Texts that decode errors quote: numbers, strings and UTF-8 validation results.
#pragma once

#include "util/message_text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::msgpack {

// The number texts are the ones the record reader of the JSON files quotes too.
using qm::float_text;
using qm::float_text_with_point;

// `s` (valid UTF-8) in double quotes, with quotes, backslashes and control characters (C1 too) escaped.
inline std::string quoted_text(std::string_view s)
{
    return debug_quoted(s, C1Controls::kEscaped);
}

struct Utf8Fault
{
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len; // none: the input ends inside a sequence
};

// The first fault of `bytes` as UTF-8, or none when it is valid.
std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes);

// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 3".
std::string utf8_fault_text(const Utf8Fault& fault);

} // namespace qm::msgpack
